// merge BASE OURS THEIRS PATH: the merge driver git runs for the diary's files (%O %A %B
// %P, registered by git-setup). An entry or the date index is merged by the diary's rules
// (store/diary_merge.h) into OURS, which is synced: exit 0. Sides that cannot be merged
// that way are left to git as a conflict, both versions kept: exit 1, and why on standard
// error. Any other file goes to git's own text merge. Reads and writes only the three
// paths git gives it.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/git_tools.h"
#include "cli/text_output.h"
#include "store/diary_merge.h"

namespace qy::cli {

int MergeCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() != 5) {
    return command.UsageError("takes BASE OURS THEIRS PATH (git's %O %A %B %P)");
  }
  const std::string& base_path = arguments[1];
  const std::string& ours_path = arguments[2];
  const std::string& theirs_path = arguments[3];
  const std::string& name = arguments[4];
  const DiaryFileKind kind = KindOfDiaryFile(name);
  if (kind == DiaryFileKind::Other) {
    // Not a diary file: git's own text merge, with its conflict markers.
    const int status = RunGit({"merge-file", "-L", "ours", "-L", "base", "-L", "theirs", ours_path,
                               base_path, theirs_path},
                              nullptr);
    return status == 0 ? 0 : 1;
  }
  std::optional<std::string> sides[3];
  const std::string* paths[3] = {&base_path, &ours_path, &theirs_path};
  for (int side = 0; side < 3; ++side) {
    sides[side] = ReadWhole(*paths[side]);
    if (!sides[side]) {
      command.Complain(SafeText(*paths[side], command.c().locale, command.c().charset) + ": " +
                       std::strerror(errno));
      return 2;
    }
  }
  const Merged merged = kind == DiaryFileKind::Index ? MergeIndex(*sides[0], *sides[1], *sides[2])
                                                     : MergeEntry(*sides[0], *sides[1], *sides[2]);
  if (!merged.bytes) {
    command.Complain(SafeText(name, command.c().locale, command.c().charset) + ": not merged: " +
                     merged.refusal + "; both versions are kept (git checkout --ours/--theirs)");
    return 1;
  }
  if (int error = Replace(ours_path, *merged.bytes)) {
    command.Complain(SafeText(ours_path, command.c().locale, command.c().charset) + ": " +
                     std::strerror(error));
    return 2;
  }
  return 0;
}

}  // namespace qy::cli
