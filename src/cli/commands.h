// The diary's commands, in one table, and running one of them.
//
//   dates [--sorted]                                  the index's dates, one a line
//   export [--format=text|markdown|json] [--sorted] [DATE]...
//                                                     the entries' text as the writer showed it
//   search [-i] [-E] PATTERN                          the lines that match, as DATE:LINE:text
//   calendar [YEAR | --all]                           the year's months, entry days marked
//   write [DATE]                                      standard input added to an entry
//   import FILE                                       a JSON export restored
//
// Each reads the diary in the current directory and writes nothing there
// (cli/diary_reading.h). Exit status: dates and export 0, or 1 when something could not
// be read or written (told on standard error; the rest is still done); search as grep:
// 0 when a line matched, 1 when none did, 2 on an error. A usage error is 2 for all.
// When the reader of the output goes away (a closed pipe), a command stops reading at
// once and ends quietly.
//
// Adding a command NAME: a file cli/NAME_command.cpp defining `int NameCommand(Command&,
// const std::vector<std::string>&)` on what cli/command_kit.h gives every command, its
// declaration below, and its row in kCommands in cli/commands.cpp (its word, its --help
// line, the function, its status when the output cannot be written). The command line
// (cli/command_line.h) and --help take the word from that row; nothing else changes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_context.h"

namespace qy::cli {

class Command;

// One command: its word, its line in --help (after the two spaces of indent), what
// runs it, and its exit status when its output cannot be written.
struct CommandEntry {
  std::string_view word;
  std::string_view usage;
  int (*run)(Command&, const std::vector<std::string>&);
  int write_failed_status;
  // What the command needs of an encrypted diary: nothing (it reads no entry's text),
  // the data key (it reads the text), or it takes care of the key itself; or it writes
  // plain text into entries and is refused there.
  enum class Sealing { kNone, kKey, kOwn, kPlain } sealing = Sealing::kNone;
};

// Every command, in the order --help lists them.
std::span<const CommandEntry> Commands();
// The command of that word, or none.
const CommandEntry* FindCommand(std::string_view word);

// Runs the command arguments[0] with its arguments. In a diary where a conversion was
// cut off (cli/diary_conversion.h), a command that reads entries first finishes it or
// takes it back; in an encrypted one, a command that reads the text first opens the
// key with the passphrase.
int RunDiaryCommand(const std::vector<std::string>& arguments, CommandContext& context);

// The same in the current directory, to standard output and standard error, in the
// environment's locale; a file a command is given is found from `caller_dir` (an open
// directory, or AT_FDCWD); the passphrase from the descriptor `passphrase_fd` when
// given, else from the terminal.
int RunDiaryCommand(const std::vector<std::string>& arguments, int caller_dir,
                    std::optional<int> passphrase_fd = std::nullopt);

// The commands, one file each (cli/NAME_command.cpp).
int DatesCommand(Command& command, const std::vector<std::string>& arguments);
int ExportCommand(Command& command, const std::vector<std::string>& arguments);
int SearchCommand(Command& command, const std::vector<std::string>& arguments);
int CalendarCommand(Command& command, const std::vector<std::string>& arguments);
// Adds to an entry as a writing visit does: the one command here that writes the
// diary's own files.
int WriteCommand(Command& command, const std::vector<std::string>& arguments);
// Restores an export into the diary, through the same way into each entry.
int ImportCommand(Command& command, const std::vector<std::string>& arguments);
int EncryptCommand(Command& command, const std::vector<std::string>& arguments);
int DecryptCommand(Command& command, const std::vector<std::string>& arguments);
int PassphraseCommand(Command& command, const std::vector<std::string>& arguments);
// Keeping one diary on several machines (git-setup, merge, merge-copies): these write
// the diary's files, as a visit would, and run git.
int GitSetupCommand(Command& command, const std::vector<std::string>& arguments);
int MergeCommand(Command& command, const std::vector<std::string>& arguments);
int MergeCopiesCommand(Command& command, const std::vector<std::string>& arguments);

}  // namespace qy::cli
