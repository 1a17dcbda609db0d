// merge-copies: merges the conflict copies a file-sync tool left beside the date index and
// the entries (NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE[.EXT], NAME (... conflicted copy
// ...)[.EXT]) into their files by the diary's rules without a base (store/diary_merge.h).
// Each merge is made in place under the diary's lock on the file, as a visit adds to it,
// and synced before the copy is removed, so a kill at any point loses nothing; a copy
// that cannot be merged stays where it is, with a message.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/git_tools.h"
#include "platform/posix_file_system.h"
#include "store/diary_merge.h"

namespace qy::cli {

namespace {

// A line of what was done, on standard output.
void Tell(Command& command, const std::string& line) { command.c().out.Write(line + "\n"); }

// The name of the file a conflict copy was left beside, when `name` is such a copy:
// NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE[.EXT], or NAME (... conflicted copy ...)[.EXT].
std::optional<std::string> OriginalOfCopy(std::string_view name) {
  constexpr std::string_view kSync = ".sync-conflict-";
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

bool IsAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Merges the conflict copy `copy` into `original` in the current directory, under the
// diary's lock on it, and removes the copy once the merge is synced. Empty: done;
// otherwise why the copy was left in place.
std::string MergeCopy(const std::string& copy, const std::string& original, DiaryFileKind kind) {
  struct stat status {};
  if (lstat(copy.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  const std::optional<std::string> copied = ReadWhole(copy);
  if (!copied) return std::strerror(errno);

  PosixFileSystem fs;
  OpenedFile opened;
  if (int error = fs.Open(original, FileAccess::ReadWrite, true, opened)) {
    return std::string(original) + ": " +
           (error == EACCES ? "refused: a link leading out of the diary's folder"
                            : std::strerror(error));
  }
  struct Closer {
    PosixFileSystem& fs;
    FileHandle handle;
    ~Closer() { fs.Close(handle); }
  } closer{fs, opened.handle};
  if (int error = fs.Lock(opened.handle)) {
    return error == EWOULDBLOCK ? "a diary is writing " + original + " now; try again later"
                                : std::strerror(error);
  }
  int64_t size = 0;
  if (int error = fs.Size(opened.handle, size)) return std::strerror(error);
  std::string file(static_cast<size_t>(size), '\0');
  size_t have = 0;
  while (have < file.size()) {
    size_t got = 0;
    if (int error = fs.Read(opened.handle, static_cast<int64_t>(have), file.data() + have,
                            file.size() - have, got)) {
      return std::strerror(error);
    }
    if (got == 0) break;
    have += got;
  }
  file.resize(have);

  const Merged merged = kind == DiaryFileKind::Index ? MergeIndexCopies(file, *copied)
                                                     : MergeEntryCopies(file, *copied);
  if (!merged.bytes) return merged.refusal;
  const std::string& bytes = *merged.bytes;
  // In place, as a visit adds to the file: what differs from the first differing byte on.
  const size_t same = static_cast<size_t>(
      std::mismatch(file.begin(), file.end(), bytes.begin(), bytes.end()).first - file.begin());
  for (size_t at = same; at < bytes.size();) {
    size_t taken = 0;
    if (int error = fs.Write(opened.handle, static_cast<int64_t>(at), bytes.data() + at,
                             bytes.size() - at, taken)) {
      return std::strerror(error);
    }
    if (taken == 0) return std::strerror(ENOSPC);
    at += taken;
  }
  if (bytes.size() < file.size()) {
    if (int error = fs.Truncate(opened.handle, static_cast<int64_t>(bytes.size()))) {
      return std::strerror(error);
    }
  }
  if (int error = fs.Sync(opened.handle)) return std::strerror(error);
  if (opened.created) {
    if (int error = fs.SyncDirectory(opened.handle)) return std::strerror(error);
  }
  if (unlink(copy.c_str()) != 0)
    return std::string("merged, but not removed: ") + std::strerror(errno);
  if (int error = SyncCurrentDirectory())
    return std::string("merged, removed: ") + std::strerror(error);
  return {};
}

}  // namespace

int MergeCopiesCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) {
    return command.UsageError("takes no arguments");
  }
  DIR* directory = opendir(".");
  if (!directory) {
    command.Complain(std::string(".: ") + std::strerror(errno));
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> copies;  // copy, original
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    const std::optional<std::string> original = OriginalOfCopy(name);
    if (!original || KindOfDiaryFile(*original) == DiaryFileKind::Other) continue;
    copies.emplace_back(name, *original);
  }
  closedir(directory);
  std::sort(copies.begin(), copies.end());
  int status = 0;
  for (const auto& [copy, original] : copies) {
    if (!IsAscii(original)) {
      command.Complain(Printable(copy) + ": left in place: not a name the diary writes");
      status = 1;
      continue;
    }
    const std::string why = MergeCopy(copy, original, KindOfDiaryFile(original));
    if (why.empty()) {
      Tell(command, "merged " + Printable(copy) + " into " + Printable(original));
    } else {
      command.Complain(Printable(copy) + ": left in place: " + why);
      status = 1;
    }
  }
  if (copies.empty()) Tell(command, "no conflict copies");
  command.c().out.Flush();
  return status;
}

}  // namespace qy::cli
