// merge-copies: merges the conflict copies a file-sync tool left beside the date index and
// the entries into their files (cli/conflict_copies.h), telling each on standard output,
// and each copy left in place, with why, on standard error.
#include <string>
#include <vector>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/conflict_copies.h"
#include "cli/git_tools.h"

namespace qy::cli {

int MergeCopiesCommand(Command& command, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return command.UsageError("takes no arguments");
  int count = 0;
  const bool all = MergeConflictCopies(
      command.c().fs,
      [&](const std::string& copy, const std::string& original) {
        ++count;
        command.c().out.Write("merged " + command.Shown(copy) + " into " + command.Shown(original) +
                              "\n");
      },
      [&](const std::string& copy, const std::string& why) {
        ++count;
        command.Complain(command.Shown(copy) + ": left in place: " + why);
      });
  if (count == 0) command.c().out.Write("no conflict copies\n");
  command.c().out.Flush();
  return all ? 0 : 1;
}

}  // namespace qy::cli
