/*
 * Turns argv into a CommandLine and builds the help and version texts. The table kGlobalOptions
 * feeds getopt_long's two option lists and the help alike, while the switch in ParseCommandLine
 * gives each option its effect. Parsing ends at help, version, the first error or the first word
 * that is no option; that word is then looked up among the commands. Errors are returned as text
 * in the result instead of being printed, and getopt's global position is reset at both ends.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <initializer_list>

#include "cli/commands.h"
#include "console/key_path.h"

namespace qy::cli {

namespace {

// The code of an option that has no short form.
constexpr int kPassphraseFd = 256;

struct GlobalOption {
  const char* name;  // the long form, without --
  int letter;        // the short form (or, above 255, none)
  bool takes_argument;
  std::string_view usage;  // its line in --help, after the two spaces of indent
};

// A row without its own case in ParseCommandLine's switch would be accepted by getopt_long and
// then refused by the default branch.
const std::initializer_list<GlobalOption> kGlobalOptions = {
    {"help", 'h', false, "-h, --help           show this help and exit"},
    {"version", 'V', false, "-V, --version        show the version and exit"},
    {"directory", 'C', true,
     "-C, --directory=DIR  use the diary in DIR instead of the current directory"},
    {"passphrase-fd", kPassphraseFd, true,
     "    --passphrase-fd=N  read an encrypted diary's passphrase from file\n"
     "                       descriptor N (one a line) instead of the terminal"},
};

std::string SeeHelp(const std::string& what) {
  return "quillory: " + what + "; try 'quillory --help'";
}

// The option as the user typed it: a long one up to any '=', a short one as -x.
std::string Spelled(const char* element, int letter) {
  // The element is null once optind has reached argc.
  const std::string_view text = element != nullptr ? element : "";
  if (text.starts_with("--")) return std::string(text.substr(0, text.find('=')));
  return std::string("-") + static_cast<char>(letter);
}

}  // namespace

QY_START_PATH CommandLine ParseCommandLine(int argc, char* const argv[]) {
  std::string letters = "+:";  // stop at the first non-option; ':' reports a missing argument
  std::vector<option> long_options;
  for (const GlobalOption& global : kGlobalOptions) {
    // Codes from 256 up do not fit a character and exist only as long options. The present rows
    // make the letters "+:hVC:".
    if (global.letter < 256) {
      letters.push_back(static_cast<char>(global.letter));
      if (global.takes_argument) letters.push_back(':');
    }
    long_options.push_back({global.name, global.takes_argument ? required_argument : no_argument,
                            nullptr, global.letter});
  }
  // getopt_long finds the end of the list by this all-zero row.
  long_options.push_back({nullptr, 0, nullptr, 0});

  CommandLine line;
  optind = 0;  // a full restart of getopt's state, whatever parsed before
  opterr = 0;  // the messages are made here
  bool done = false;
  while (!done) {
    // Taken before the call, because getopt_long moves optind past the element and an error
    // message still needs its spelling.
    const char* element = optind < argc ? argv[optind] : nullptr;
    // A cluster such as -hV keeps optind on its element until its last letter.
    if (optind == 0 && argc > 1) element = argv[1];
    const int letter = getopt_long(argc, argv, letters.c_str(), long_options.data(), nullptr);
    switch (letter) {
      case -1:
        done = true;
        break;
      case 'h':
        line.action = Action::kHelp;
        done = true;
        break;
      case 'V':
        line.action = Action::kVersion;
        done = true;
        break;
      case 'C':
        // A repeated option overwrites the earlier value, so the last directory given counts.
        line.directory = optarg;
        break;
      case kPassphraseFd: {
        const std::string_view number = optarg;
        int fd = 0;
        // Nine digits at most keep the value at or below 999999999, so the int cannot overflow.
        // Signs and blanks are refused as non-digits.
        const bool digits = !number.empty() && number.size() <= 9 &&
                            number.find_first_not_of("0123456789") == std::string_view::npos;
        // For "12" fd goes 0, 1, 12; a refused text loops over an empty view and leaves it 0.
        for (char digit : digits ? number : std::string_view()) fd = fd * 10 + (digit - '0');
        if (!digits) {
          line.action = Action::kUsageError;
          line.error = SeeHelp("--passphrase-fd needs a file descriptor's number");
          done = true;
        } else {
          line.passphrase_fd = fd;
        }
        break;
      }
      case ':':
        line.action = Action::kUsageError;
        line.error = SeeHelp("option '" + Spelled(element, optopt) + "' needs an argument");
        done = true;
        break;
      default: {
        line.action = Action::kUsageError;
        const std::string spelled = Spelled(element, optopt);
        // getopt_long leaves optopt 0 for a long option it does not know, but sets it to the
        // option's code when an unwanted argument was attached. So --help=x is told that it takes
        // no argument, and --foo that it is unknown.
        const bool known_long = optopt != 0 && std::string_view(spelled).starts_with("--");
        line.error = SeeHelp(known_long ? "option '" + spelled + "' takes no argument"
                                        : "unknown option '" + spelled + "'");
        done = true;
        break;
      }
    }
  }
  // Help, version and errors have already changed the action, so a word after them is not looked
  // at: `--help nonsense` still shows the help.
  if (line.action == Action::kDiary && optind < argc) {
    const std::string word = argv[optind];
    if (FindCommand(word) != nullptr) {
      line.action = Action::kCommand;
      // The command word itself becomes arguments[0], the place where getopt expects a program
      // name, so the command's own parse starts after it.
      line.arguments.assign(argv + optind, argv + argc);
    } else {
      line.action = Action::kUsageError;
      line.error = SeeHelp("unknown command '" + word + "'");
    }
  }
  // Leaves getopt ready for a command that parses its own arguments next.
  optind = 0;
  return line;
}

std::string UsageText() {
  std::string text =
      "Usage: quillory [OPTION]...\n"
      "  or:  quillory [OPTION]... COMMAND [ARGUMENT]...\n"
      "A single-user diary for an 80 x 25 text console. Without arguments it starts\n"
      "the diary on the terminal, in the current directory (or the one that\n"
      "QUILLORY_DIR names).\n"
      "\n"
      "Options:\n";
  // Only the first line of each usage text gets this indent; a continuation line carries its own
  // blanks inside the table.
  for (const GlobalOption& global : kGlobalOptions) {
    text += "  ";
    text += global.usage;
    text += '\n';
  }
  if (!Commands().empty()) {
    text += "\nCommands:\n";
    for (const CommandEntry& command : Commands()) {
      text += "  ";
      text += command.usage;
      text += '\n';
    }
  }
  text +=
      "\n"
      "Files, in the diary's directory:\n"
      "  qydates.lst       the date index, one line per date that has an entry\n"
      "  mm-dd-yy          one entry file per date: the keys typed under it\n"
      "  qykey.dat         an encrypted diary's key, which its passphrase opens\n"
      "Typed bytes that cannot be stored in their entry are saved in a new file\n"
      "quillory-rescue-<date>-<n>, in ~/.local/state/quillory by default.\n"
      "\n"
      "The manual page, man quillory, tells the keys and the files in full.\n";
  return text;
}

std::string VersionText() {
  return std::string("quillory ") + QY_VERSION +
         "\n"
         "Copyright (C) 2026-2027 the Quillory Diary authors\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace qy::cli
