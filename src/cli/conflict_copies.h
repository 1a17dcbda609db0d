// Conflict copies, as file-sync tools leave them beside a file that changed on two
// machines, merged into their files by the diary's rules without a base
// (store/diary_merge.h), over the file-system contract so that any call can be made to
// fail (or the run cut off) in a test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/file_system.h"

namespace qy::cli {

// The name of the file a conflict copy was left beside, when `name` is one:
// NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE[.EXT], or NAME (... conflicted copy ...)[.EXT].
std::optional<std::string> OriginalOfCopy(std::string_view name);

// Merges every conflict copy of the index or of an entry found in `fs`'s directory into
// its file, and removes the copy once the merged file is synced. Each merge is made under
// the diary's lock on the file and put in its place in one step (ReplaceContent): the
// file holds its old bytes or the whole merge, never part, and a copy whose text the file
// holds already counts as merged; so a run cut off at any point loses nothing and the
// next run finishes it. `merged` hears of each copy merged
// (its name and its file's), `left` of each left in place and why. False when one was left
// or the directory could not be read.
bool MergeConflictCopies(FileSystem& fs,
                         const std::function<void(const std::string&, const std::string&)>& merged,
                         const std::function<void(const std::string&, const std::string&)>& left);

}  // namespace qy::cli
