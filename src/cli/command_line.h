// The program's command line, read before anything touches the terminal.
//
// `quillory [OPTION]... [COMMAND [ARGUMENT]...]`: global options come first; parsing
// stops at the first word that is not an option (getopt_long with a leading '+'), and
// that word must name a command. With no command the diary itself runs.
//
// Adding a global option: a row in kGlobalOptions in command_line.cpp (long name,
// letter, whether it takes an argument, its help line), a field in CommandLine, and a
// case in ParseCommandLine that fills the field.
//
// Commands are listed in cli/commands.h (which says how to add one); ParseCommandLine
// knows their words from there and gives Action::kCommand with `arguments` holding the
// word and everything after it, untouched; the command parses those itself (its own
// getopt_long over them, through cli/command_kit.h's Options) and main.cpp runs it
// with RunDiaryCommand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy::cli {

enum class Action {
  kDiary,       // no command: the diary on the terminal
  kHelp,        // print UsageText() on standard output, exit 0
  kVersion,     // print VersionText() on standard output, exit 0
  kCommand,     // run the command arguments[0]
  kUsageError,  // print `error` on standard error, exit kUsageStatus
};

inline constexpr int kUsageStatus = 2;

struct CommandLine {
  Action action = Action::kDiary;
  // kCommand: the command word and its arguments as given.
  std::vector<std::string> arguments;
  // -C DIR / --directory=DIR: the diary's directory; empty: the current one.
  std::optional<std::string> directory;
  // --passphrase-fd=N: an encrypted diary's passphrase is read from descriptor N.
  std::optional<int> passphrase_fd;
  // kUsageError: one line naming what was not understood and pointing to --help,
  // without the final newline.
  std::string error;
};

// Reads argv[1..argc-1]; argv[0] is not looked at. Writes nothing anywhere and leaves
// argv as it was (getopt_long's state is reset before and after).
CommandLine ParseCommandLine(int argc, char* const argv[]);

// The --help text, ending in a newline.
std::string UsageText();
// "quillory 2.01", the copyright, the licence and that there is no warranty, a line
// each.
std::string VersionText();

}  // namespace qy::cli
