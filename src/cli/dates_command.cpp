// dates: the dates the index lists, one a line, in its order or in calendar order.
#include "cli/command_kit.h"
#include "cli/commands.h"

namespace qy::cli {

// TakeRangeOption gets each option first and returns true for one it has dealt with; a nonzero
// status from it ends the command. What it has taken stays in `command`, which ListedDates is then
// called on. Any operand is a usage error, found before a date is printed.
int DatesCommand(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {
      {"sorted", no_argument, nullptr, 's'}, kSinceOption, kUntilOption, {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool sorted = false;
  for (int letter, status; (letter = options.Next(":", kLong)) != -1;) {
    if (command.TakeRangeOption(letter, status)) {
      if (status != 0) return status;
    } else if (letter == 's') {
      sorted = true;
    } else {
      return command.UsageError(Problem(letter, options));
    }
  }
  if (!options.Rest().empty())
    return command.UsageError("unexpected argument '" + options.Rest()[0] + "'");
  CommandContext& c = command.c();
  command.ListedDates(sorted, [&](std::string date) {
    c.charset.Append(c.out.buffer(), date);
    c.out.buffer().push_back('\n');
    c.out.Written();
  });
  // The status is worked out after the flush, so an output failure raised here takes precedence
  // over it.
  c.out.Flush();
  return command.tally().trouble ? 1 : 0;
}

}  // namespace qy::cli
