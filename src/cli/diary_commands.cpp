/*
 * Runs the dates, export and search commands from a small table and turns output exceptions into
 * exit statuses. One RunDiaryCommand prepares the locale, file system and output of the process
 * and calls the other, which finds the word and runs its function. Dates is defined here and
 * writes each date through the context's charset into the shared output buffer.
 */
#include "cli/diary_commands.h"

#include <signal.h>
#include <unistd.h>

#include "cli/command.h"
#include "platform/posix_file_system.h"

namespace qy::cli {

namespace {

// Options are parsed to the end before any output, so a bad option or a stray operand prints no
// dates. Trouble met while listing does not cut the output short here: what was listed is flushed,
// and the status becomes 1.
int Dates(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"sorted", no_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool sorted = false;
  for (int letter; (letter = options.Next(":", kLong)) != -1;) {
    if (letter == 's') {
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
  c.out.Flush();
  return command.tally().trouble ? 1 : 0;
}

struct Known {
  const char* word;
  int (*run)(Command&, const std::vector<std::string>&);
  int failed;  // the status when the output cannot be written
};

// Search has 2 because its 1 already says that no line matched.
constexpr Known kCommands[] = {{"dates", Dates, 1}, {"export", Export, 1}, {"search", Search, 2}};

}  // namespace

// With no arguments every row is passed over and the unknown-command message follows, so
// arguments[0] is never read from an empty list.
int RunDiaryCommand(const std::vector<std::string>& arguments, CommandContext& context) {
  for (const Known& known : kCommands) {
    if (arguments.empty() || arguments[0] != known.word) continue;
    Command command(known.word, context);
    try {
      return known.run(command, arguments);
    } catch (const OutputClosed&) {
      // The reader has all it wanted: no message, and the status of what was done.
      if (known.failed == 2) return command.tally().trouble ? 2 : 0;
      return command.tally().trouble ? 1 : 0;
    } catch (const OutputFailed& failure) {
      std::fprintf(context.err, "quillory %s: write error: %s\n", known.word, failure.what());
      return known.failed;
    }
  }
  std::fprintf(context.err, "quillory: unknown command; try 'quillory --help'\n");
  return 2;
}

// The locale must outlive the command, since the charset and the context are built from it; it is
// freed after the inner call returns.
int RunDiaryCommand(const std::vector<std::string>& arguments) {
  // A closed pipe is an error on the write (EPIPE), which ends the command quietly.
  signal(SIGPIPE, SIG_IGN);
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  const Charset charset(locale);
  PosixFileSystem fs;
  Output out(STDOUT_FILENO);
  CommandContext context{fs, out, stderr, charset, locale};
  const int status = RunDiaryCommand(arguments, context);
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  return status;
}

}  // namespace qy::cli
