/*
 * Maps a command word to the function that runs it, and wraps that run in shared checks and error
 * handling. The process-level RunDiaryCommand builds a context from the environment: locale,
 * charset, file system, output, clock and passphrase source. It hands that to the other overload,
 * which finds the table row, builds a second context around a cached or a direct file system, and
 * settles what an encrypted or half-converted diary requires before it calls the row's function.
 * That function's return value is the exit status unless an exception from the output or the
 * allocator ends the run.
 */
#include "cli/commands.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "cli/command_kit.h"
#include "cli/diary_conversion.h"
#include "cli/diary_key.h"
#include "cli/passphrase_input.h"
#include "console/known_names.h"
#include "platform/posix_file_system.h"
#include "platform/system_clock.h"
#include "seal/secret.h"

namespace qy::cli {

namespace {

// The number in each row is the exit status when the output fails: 2 for search, whose 1 already
// means that no line matched, and for merge; 1 for the rest. A row without a Sealing value gets
// kNone, so its function runs with no check of the diary's state first. A new command that reads
// entry text needs kKey, and one that adds plain text needs kPlain.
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
     ExportCommand, 1, CommandEntry::Sealing::kKey},
    {"search",
     "search [-i] [-E|-F] [-w] [-c|-l] [--color[=WHEN]] PATTERN | -e PATTERN...\n"
     "                       the lines of the entries' text that hold PATTERN, as\n"
     "                       DATE:LINE:text; -i ignores case, -E reads PATTERN as an\n"
     "                       extended regular expression (RE2's syntax), -F as a\n"
     "                       plain string (the default), -w whole words only, -c\n"
     "                       counts an entry's lines, -l gives the dates; also\n"
     "                       --since DATE and --until DATE",
     SearchCommand, 2, CommandEntry::Sealing::kKey},
    {"write",
     "write [DATE]         adds the standard input to the entry of DATE (today by\n"
     "                       default), each line as if typed and ended with Enter",
     WriteCommand, 1, CommandEntry::Sealing::kPlain},
    {"import",
     "import FILE          restores what export --format=json wrote into FILE: an\n"
     "                       entry the diary lacks as it was, one it has continued",
     ImportCommand, 1, CommandEntry::Sealing::kPlain},
    {"calendar",
     "calendar [YEAR | --all]\n"
     "                       the year (this one by default, or every year that has\n"
     "                       entries) as twelve months, the days with an entry marked",
     CalendarCommand, 1},
    {"encrypt",
     "encrypt              turns the diary into an encrypted one: asks for a new\n"
     "                       passphrase twice and seals every entry",
     EncryptCommand, 1, CommandEntry::Sealing::kOwn},
    {"decrypt", "decrypt              turns an encrypted diary back into a plain one",
     DecryptCommand, 1, CommandEntry::Sealing::kOwn},
    {"passphrase",
     "passphrase           changes an encrypted diary's passphrase (its entries\n"
     "                       stay as they are)",
     PassphraseCommand, 1, CommandEntry::Sealing::kOwn},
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

// The match is exact and case-sensitive, with no abbreviations: "date" finds nothing. The pointer
// leads into the constant table, so the caller never frees it.
const CommandEntry* FindCommand(std::string_view word) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.word == word) return &entry;
  }
  return nullptr;
}

// An empty argument list is treated like an unknown word, so arguments[0] is read only when it
// exists. Everything after the lookup works on a local context, which leaves the caller's `given`
// without a data key whatever happens.
int RunDiaryCommand(const std::vector<std::string>& arguments, CommandContext& given) {
  const CommandEntry* entry = arguments.empty() ? nullptr : FindCommand(arguments[0]);
  if (entry == nullptr) {
    std::fprintf(given.err, "quillory: unknown command; try 'quillory --help'\n");
    return 2;
  }
  // A run reads the directory's names once at most, however many files it looks for;
  // but a conversion, which writes files, asks the file system itself each time.
  KnownNames names(given.fs);
  const bool writes = entry->sealing == CommandEntry::Sealing::kOwn;
  // Only the first member depends on the command. The address of the caller's own file system goes
  // along in both cases, so a command given the cached names can still reach the uncached one.
  CommandContext context{writes ? given.fs : names,
                         given.out,
                         given.err,
                         given.charset,
                         given.locale,
                         given.clock,
                         given.colour,
                         given.in,
                         &given.fs,
                         given.caller_dir};
  context.passphrase = given.passphrase;
  const std::string word(entry->word);
  Command command(word, context);
  try {
    if (entry->sealing == CommandEntry::Sealing::kPlain) {
      // It writes plain text into the entries: never into sealed ones.
      const DiaryState state = ReadDiaryState(context.fs);
      // A torn journal alone does not refuse the command: it means that a conversion stopped
      // before it touched an entry.
      if (!state.problem.empty() || state.encrypted || state.cut_off) {
        command.Complain(state.problem.empty()
                             ? "the diary is encrypted, and this command would add plain text "
                               "to it; nothing was changed"
                             : state.problem);
        return 1;
      }
    }
    if (entry->sealing == CommandEntry::Sealing::kKey) {
      // An encrypted diary's key, held for the whole command.
      seal::Secret key;
      DiaryState state;
      if (!PrepareConversion(command, state, key)) return 1;
      // The key may already be filled when PrepareConversion returns, and then the passphrase is
      // not needed again. A plain diary skips this step with an empty key.
      if (state.encrypted && key.size() == 0 && !OpenDiaryKey(command, state.key_file, key)) {
        return 1;
      }
      // Declared after `key`, so it is destroyed first: the pointer in the context is cleared
      // before the key it points to goes away, on a plain return as well as on an exception. The
      // context itself outlives this block.
      struct Held {
        CommandContext& context;
        ~Held() { context.data_key = nullptr; }
      } held{context};
      if (state.encrypted) context.data_key = &key;
      return entry->run(command, arguments);
    }
    return entry->run(command, arguments);
  } catch (const OutputClosed&) {
    // The reader has all it wanted: no message, and the status of what was done.
    if (!command.tally().trouble) return 0;
    // With trouble on the tally, a closed pipe gives 2 for search and 1 for dates, the same status
    // as a failed write but without a message.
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

int RunDiaryCommand(const std::vector<std::string>& arguments, int caller_dir,
                    std::optional<int> passphrase_fd) {
  // A closed pipe is an error on the write (EPIPE), which ends the command quietly.
  signal(SIGPIPE, SIG_IGN);
  // An environment that names a locale the system lacks makes the first call fail; the "C" locale
  // then takes its place.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  const Charset charset(locale);
  PosixFileSystem fs;
  Output out(STDOUT_FILENO);
  SystemClock clock;
  const char* no_colour = std::getenv("NO_COLOR");
  // Colour needs both a terminal and no wish against it. NO_COLOR=1 turns it off, while NO_COLOR
  // set to an empty string counts as not set.
  const bool colour = isatty(STDOUT_FILENO) == 1 && (no_colour == nullptr || *no_colour == '\0');
  const std::unique_ptr<PassphraseInput> passphrase = MakePassphraseInput(passphrase_fd);
  // The null stands where the other overload puts the address of this file system when it builds
  // its own context.
  CommandContext context{fs,     out,    stderr,       charset, locale,
                         &clock, colour, STDIN_FILENO, nullptr, caller_dir};
  context.passphrase = passphrase.get();
  const int status = RunDiaryCommand(arguments, context);
  // Freed only after the command has returned, because the charset and the context were both built
  // from this locale.
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  return status;
}

}  // namespace qy::cli
