#include "cli/commands.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "cli/command_kit.h"
#include "console/known_names.h"
#include "platform/posix_file_system.h"
#include "platform/system_clock.h"

namespace qy::cli {

namespace {

constexpr CommandEntry kCommands[] = {
    {"dates",
     "dates [--sorted] [--since DATE] [--until DATE]\n"
     "                       the dates that have entries, one a line; --sorted puts\n"
     "                       them in calendar order; --since and --until keep the\n"
     "                       days from and to DATE (mm-dd-yy or YYYY-MM-DD)",
     DatesCommand, 1},
    {"export",
     "export [--format=text|markdown|json] [--sorted] [DATE]...\n"
     "                       the text of every entry (or of the DATEs) as the\n"
     "                       writer showed it, each under its date; also\n"
     "                       --since DATE and --until DATE",
     ExportCommand, 1},
    {"search",
     "search [-i] [-E] PATTERN\n"
     "                       the lines of the entries' text that hold PATTERN, as\n"
     "                       DATE:LINE:text; -i ignores case, -E reads PATTERN as an\n"
     "                       extended regular expression; also --since DATE and\n"
     "                       --until DATE",
     SearchCommand, 2},
    {"write",
     "write [DATE]         adds the standard input to the entry of DATE (today by\n"
     "                       default), each line as if typed and ended with Enter",
     WriteCommand, 1},
    {"import",
     "import FILE          restores what export --format=json wrote into FILE: an\n"
     "                       entry the diary lacks as it was, one it has continued",
     ImportCommand, 1},
    {"calendar",
     "calendar [YEAR | --all]\n"
     "                       the year (this one by default, or every year that has\n"
     "                       entries) as twelve months, the days with an entry marked",
     CalendarCommand, 1},
    {"git-setup",
     "git-setup            makes the diary's folder (in a git work tree) merge by\n"
     "                       the diary's rules: entries and the index, by themselves",
     GitSetupCommand, 1},
    {"merge",
     "merge BASE OURS THEIRS PATH\n"
     "                       the merge driver git runs (set up by git-setup)",
     MergeCommand, 2},
    {"merge-copies",
     "merge-copies         merges the conflict copies a file-sync tool left beside\n"
     "                       the index and the entries, and removes them",
     MergeCopiesCommand, 1},
};

}  // namespace

std::span<const CommandEntry> Commands() { return kCommands; }

const CommandEntry* FindCommand(std::string_view word) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.word == word) return &entry;
  }
  return nullptr;
}

int RunDiaryCommand(const std::vector<std::string>& arguments, CommandContext& given) {
  // A run reads the directory's names once at most, however many files it looks for.
  KnownNames names(given.fs);
  CommandContext context{names,       given.out,    given.err, given.charset, given.locale,
                         given.clock, given.colour, given.in,  &given.fs,     given.caller_dir};
  const CommandEntry* entry = arguments.empty() ? nullptr : FindCommand(arguments[0]);
  if (entry == nullptr) {
    std::fprintf(context.err, "quillory: unknown command; try 'quillory --help'\n");
    return 2;
  }
  const std::string word(entry->word);
  Command command(word, context);
  try {
    return entry->run(command, arguments);
  } catch (const OutputClosed&) {
    // The reader has all it wanted: no message, and the status of what was done.
    if (!command.tally().trouble) return 0;
    return entry->write_failed_status;
  } catch (const OutputFailed& failure) {
    std::fprintf(context.err, "quillory %s: write error: %s\n", word.c_str(), failure.what());
    return entry->write_failed_status;
  } catch (const std::bad_alloc&) {
    // What a command holds is bounded; a diary too large for the memory left is told.
    std::fprintf(context.err, "quillory %s: not enough memory\n", word.c_str());
    return entry->write_failed_status;
  }
}

int RunDiaryCommand(const std::vector<std::string>& arguments, int caller_dir) {
  // A closed pipe is an error on the write (EPIPE), which ends the command quietly.
  signal(SIGPIPE, SIG_IGN);
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  const Charset charset(locale);
  PosixFileSystem fs;
  Output out(STDOUT_FILENO);
  SystemClock clock;
  const char* no_colour = std::getenv("NO_COLOR");
  const bool colour = isatty(STDOUT_FILENO) == 1 && (no_colour == nullptr || *no_colour == '\0');
  CommandContext context{fs,     out,    stderr,       charset, locale,
                         &clock, colour, STDIN_FILENO, nullptr, caller_dir};
  const int status = RunDiaryCommand(arguments, context);
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  return status;
}

}  // namespace qy::cli
