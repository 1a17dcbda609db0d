/*
 * Finds conflict copies by their names and folds each into the diary file it was left beside.
 * MergeConflictCopies lists the directory, keeps the names that OriginalOfCopy traces back to an
 * index or an entry, and passes each pair to MergeCopy. That function reads the copy, locks and
 * reads the original, and removes the copy only after the merged bytes are in place. An empty
 * string from it means success; other text is the reason reported through `left`.
 */
#include "cli/conflict_copies.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/held_file.h"
#include "store/diary_merge.h"

namespace qy::cli {

namespace {

// Two codes get a meaning of their own here: EWOULDBLOCK is read as a lock held by a running
// diary, EACCES as a link out of the folder. Other codes keep the system's text.
std::string Why(int error) {
  if (error == EWOULDBLOCK) return "a diary is writing this date now; try again later";
  if (error == EACCES) return "refused: a link leading out of the diary's folder";
  return std::strerror(error);
}

// Merges `copy` into `original`; empty when done, otherwise why it was left.
std::string MergeCopy(FileSystem& fs, const std::string& copy, const std::string& original,
                      DiaryFileKind kind) {
  HeldFile copied(fs);
  if (int error = fs.OpenExact(copy, FileAccess::Read, copied.opened())) return Why(error);
  std::string copy_bytes;
  if (int error = ReadUpTo(fs, copied.get(), SIZE_MAX, copy_bytes)) return Why(error);

  // The original is created when it is missing, so a copy whose file has gone is merged into empty
  // content. The lock is taken before the read, so that the bytes merged are still the file's
  // bytes when they are replaced.
  HeldFile target(fs);
  if (int error = fs.Open(original, FileAccess::ReadWrite, true, target.opened())) {
    return original + ": " + Why(error);
  }
  if (int error = fs.Lock(target.get())) return Why(error);
  std::string file_bytes;
  if (int error = ReadUpTo(fs, target.get(), SIZE_MAX, file_bytes)) return Why(error);

  const Merged merged = kind == DiaryFileKind::Index ? MergeIndexCopies(file_bytes, copy_bytes)
                                                     : MergeEntryCopies(file_bytes, copy_bytes);
  if (!merged.bytes) return merged.refusal;
  // Equal bytes mean that the file already holds all the copy would add, so nothing is rewritten.
  // A file created just now still needs its directory synced, or its name could be lost after the
  // copy is removed.
  if (*merged.bytes != file_bytes) {
    if (int error = fs.ReplaceContent(target.get(), *merged.bytes)) return Why(error);
  } else if (target.opened().created) {
    if (int error = fs.SyncDirectory(target.get())) return Why(error);
  }
  // Only now, with the merge on the disk, does the copy go.
  if (int error = fs.Remove(copied.get())) return "merged, but not removed: " + Why(error);
  if (int error = fs.SyncDirectory(copied.get())) return "merged and removed: " + Why(error);
  return {};
}

}  // namespace

// The name of the file a conflict copy was left beside, when `name` is such a copy:
// NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE[.EXT], or NAME (... conflicted copy ...)[.EXT].
std::optional<std::string> OriginalOfCopy(std::string_view name) {
  constexpr std::string_view kSync = ".sync-conflict-";
  // With "qydates.sync-conflict-20240705-101530-ABC1234.lst", `at` is 7 and the rest starts at the
  // date. The dashes are at 8 and 15, the device runs from 16 to the dot at 23, and the result is
  // "qydates" plus ".lst". A name with this marker but a malformed tail is rejected outright and
  // not tried against the other form.
  if (const size_t at = name.find(kSync); at != std::string_view::npos && at > 0) {
    const std::string_view rest = name.substr(at + kSync.size());
    const auto digits = [&](size_t from, size_t count) {
      if (rest.size() < from + count) return false;
      return std::all_of(rest.begin() + static_cast<ptrdiff_t>(from),
                         rest.begin() + static_cast<ptrdiff_t>(from + count),
                         [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(0, 8) || rest.size() < 17 || rest[8] != '-' || !digits(9, 6) || rest[15] != '-') {
      return std::nullopt;
    }
    const size_t dot = rest.find('.', 16);
    const std::string_view device = rest.substr(16, dot == std::string_view::npos ? dot : dot - 16);
    if (device.empty() || !std::all_of(device.begin(), device.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) {
      return std::nullopt;
    }
    std::string original(name.substr(0, at));
    if (dot != std::string_view::npos) original.append(rest.substr(dot));
    return original;
  }
  // "qydates (laptop's conflicted copy 2024-07-05).lst" has its " (" at 7, and cutting from there
  // through the first ")" leaves "qydates.lst". The phrase must stand inside those brackets.
  const size_t open = name.find(" (");
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  const size_t closing = name.find(')', open);
  if (closing == std::string_view::npos) return std::nullopt;
  if (name.substr(open, closing - open).find("conflicted copy") == std::string_view::npos) {
    return std::nullopt;
  }
  std::string original(name.substr(0, open));
  original.append(name.substr(closing + 1));
  return original;
}

bool MergeConflictCopies(FileSystem& fs,
                         const std::function<void(const std::string&, const std::string&)>& merged,
                         const std::function<void(const std::string&, const std::string&)>& left) {
  std::vector<std::string> names;
  if (int error = fs.ListNames(names)) {
    left(".", std::strerror(error));
    return false;
  }
  // The pairs are collected before any merge, since merging creates and removes files in this
  // directory. Sorting makes the order independent of the listing.
  std::vector<std::pair<std::string, std::string>> copies;  // copy, original
  for (const std::string& name : names) {
    const std::optional<std::string> original = OriginalOfCopy(name);
    if (original && KindOfDiaryFile(*original) != DiaryFileKind::Other) {
      copies.emplace_back(name, *original);
    }
  }
  std::sort(copies.begin(), copies.end());
  bool all = true;
  for (const auto& [copy, original] : copies) {
    // Several copies of one file are merged in turn, each into the result of the one before. A
    // copy that is left does not stop the rest.
    const std::string why = MergeCopy(fs, copy, original, KindOfDiaryFile(original));
    if (why.empty()) {
      merged(copy, original);
    } else {
      left(copy, why);
      all = false;
    }
  }
  return all;
}

}  // namespace qy::cli
