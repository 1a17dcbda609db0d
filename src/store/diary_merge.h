// Merging two copies of one diary file that were written apart (two machines, or a
// file-sync tool's conflict copy): pure functions of the files' bytes, no disk.
//
// The diary only ever adds to its files: an entry grows at its end with each visit, and
// the date index gains lines at its end. A visit first puts the file as it would append
// to it (BeforeVisit: end marks that close the file are written over, and an end mark
// deeper in an entry becomes a byte that ends nothing), then adds what was typed. So two copies
// that each grew from a common base merge into the base as a visit leaves it, what the
// one copy added, then what the other added: exactly as if the second machine's visit
// had come after the first's. Any other change (bytes the base had, altered) is not
// merged: the caller keeps both copies and says why.
//
// Entry files of an encrypted diary are sealed streams, one a visit, appended whole: the
// same rule holds for them, on whole streams (see docs/encryption.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy {

enum class DiaryFileKind { Entry, Index, Other };

// What a file of this name is to the diary: the date index (qydates.lst, in any letter
// case), an entry (a name of the shape of a date, mm-dd-yy), or neither.
DiaryFileKind KindOfDiaryFile(std::string_view name);

struct Merged {
  // The merged file; none when the copies could not be merged.
  std::optional<std::string> bytes;
  // When not merged: why, in a few words for the user.
  std::string refusal;
};

// Three-way merges, as a version-control merge asks for them: the common ancestor, our
// copy and theirs. A missing ancestor (both sides added the file) is an empty one.
Merged MergeEntry(std::string_view base, std::string_view ours, std::string_view theirs);
Merged MergeIndex(std::string_view base, std::string_view ours, std::string_view theirs);

// Two-way merges without an ancestor, for a conflict copy left beside `file`: the part
// both share from their start is taken as the common base.
Merged MergeEntryCopies(std::string_view file, std::string_view copy);
Merged MergeIndexCopies(std::string_view file, std::string_view copy);

// The dates the index lists, in order, read as the diary reads them (field by field, on
// behind every end mark in its middle); empty fields left out.
std::vector<std::string> ListedDates(std::string_view index);

// The bytes a visit leaves in front of what it adds, for an entry and for the index.
std::string EntryBeforeVisit(std::string_view entry);
std::string IndexBeforeVisit(std::string_view index);

}  // namespace qy
