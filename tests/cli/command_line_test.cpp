/*
 * Checks how the program's arguments become an action, an error text, a directory and the
 * command's own words. Most cases go through `Parse`, which builds an argv from a list of words;
 * the test on repeated parsing also builds argv by hand, so it can look at the array afterwards.
 * The last test reads the help and version texts for their content and line width.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qy::cli {
namespace {

// Parses `words` as the arguments after the program's name.
CommandLine Parse(std::vector<std::string> words) {
  // The pointers lead into `words` and `name`, which live only until this returns, so what a test
  // reads from the result must not point into them.
  std::vector<char*> argv;
  std::string name = "quillory";
  argv.push_back(name.data());
  for (std::string& word : words) argv.push_back(word.data());
  // The array ends in a null pointer as main's does, and the count passed on leaves it out: {"-h"}
  // makes three elements and a count of 2.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(CommandLine, EachArgumentListGivesItsAction) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::string error;
  };
  const std::string see = "; try 'quillory --help'";
  // Whatever settles the action first ends the parse. In "-hx" the 'h' gives help before 'x' is
  // looked at, while "-x" ahead of "-h" is an error. An unknown long option is named without its
  // value, so "--bogus=3" is reported as '--bogus'.
  const Case kCases[] = {
      {{}, Action::kDiary, ""},
      {{"--"}, Action::kDiary, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"--he"}, Action::kHelp, ""},  // an unambiguous prefix
      {{"-V"}, Action::kVersion, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"-hV"}, Action::kHelp, ""},  // the first one decides
      {{"--version", "--bogus"}, Action::kVersion, ""},
      {{"-x"}, Action::kUsageError, "quillory: unknown option '-x'" + see},
      {{"-hx"}, Action::kHelp, ""},
      {{"-Vx"}, Action::kVersion, ""},
      {{"--bogus"}, Action::kUsageError, "quillory: unknown option '--bogus'" + see},
      {{"--bogus=3"}, Action::kUsageError, "quillory: unknown option '--bogus'" + see},
      {{"--help=yes"}, Action::kUsageError, "quillory: option '--help' takes no argument" + see},
      {{"--bogus", "--help"}, Action::kUsageError, "quillory: unknown option '--bogus'" + see},
      {{"-x", "-h"}, Action::kUsageError, "quillory: unknown option '-x'" + see},
      {{"diary"}, Action::kUsageError, "quillory: unknown command 'diary'" + see},
      {{"-"}, Action::kUsageError, "quillory: unknown command '-'" + see},
      {{"--", "-h"}, Action::kUsageError, "quillory: unknown command '-h'" + see},
      // Parsing stops at the first word that is not an option.
      {{"notes", "--help"}, Action::kUsageError, "quillory: unknown command 'notes'" + see},
  };
  for (const Case& c : kCases) {
    std::string shown;
    for (const std::string& word : c.words) shown += " " + word;
    SCOPED_TRACE("quillory" + shown);
    const CommandLine line = Parse(c.words);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
    // A rejected word such as "diary" appears in the error text only, not among the arguments.
    EXPECT_TRUE(line.arguments.empty());
  }
}

// getopt's state is global: a parse must not leak into the next one, and argv stays in
// its order (nothing is permuted).
TEST(CommandLine, ParsesAgainFromAFreshStateAndLeavesArgvAsItWas) {
  // The first parse fails at "-x" with "notes" and "--help" still unread, so a scan position kept
  // from it would send the next parse to the wrong word.
  std::string name = "quillory", bad = "-x", word = "notes", help = "--help";
  char* argv[] = {name.data(), bad.data(), word.data(), help.data(), nullptr};
  EXPECT_EQ(ParseCommandLine(4, argv).action, Action::kUsageError);
  EXPECT_EQ(Parse({"-h"}).action, Action::kHelp);
  EXPECT_EQ(Parse({}).action, Action::kDiary);
  char* again[] = {name.data(), word.data(), help.data(), nullptr};
  // A parser that moved options to the front would find "--help" here and give help; staying in
  // order, it meets "notes" first.
  EXPECT_EQ(ParseCommandLine(3, again).error,
            "quillory: unknown command 'notes'; try 'quillory --help'");
  // These compare addresses, not text: each slot must still hold the very pointer put there.
  EXPECT_EQ(argv[1], bad.data());
  EXPECT_EQ(argv[2], word.data());
  EXPECT_EQ(argv[3], help.data());
}

TEST(CommandLine, TheDirectoryComesBeforeTheCommandAndItsOwnOptions) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::optional<std::string> directory;
    std::vector<std::string> arguments;
  };
  // The first word that is no option is the command, and what follows belongs to it. So in
  // "--directory d search -i -C" the last "-C" is kept as an argument of search, and "search -C d"
  // sets no directory.
  const Case kCases[] = {
      {{"-C", "/tmp/d"}, Action::kDiary, "/tmp/d", {}},
      {{"-C/tmp/d", "dates"}, Action::kCommand, "/tmp/d", {"dates"}},
      {{"--directory=d", "export", "--sorted", "01-15-93"},
       Action::kCommand,
       "d",
       {"export", "--sorted", "01-15-93"}},
      {{"--directory", "d", "search", "-i", "-C"}, Action::kCommand, "d", {"search", "-i", "-C"}},
      {{"search", "-C", "d"}, Action::kCommand, std::nullopt, {"search", "-C", "d"}},
      {{"dates", "--sorted"}, Action::kCommand, std::nullopt, {"dates", "--sorted"}},
      {{"-C"}, Action::kUsageError, std::nullopt, {}},
  };
  for (const Case& c : kCases) {
    const CommandLine line = Parse(c.words);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.arguments, c.arguments);
  }
  EXPECT_EQ(Parse({"-C"}).error, "quillory: option '-C' needs an argument; try 'quillory --help'");
}

TEST(CommandLine, HelpNamesTheOptionsAndTheFiles) {
  const std::string usage = UsageText();
  EXPECT_TRUE(usage.starts_with("Usage: quillory")) << usage;
  // Each part may stand anywhere in the text; its place and order are not checked.
  for (const char* part :
       {"-h, --help", "-V, --version", "-C, --directory=DIR", "dates [--sorted]",
        "export [--format=text|markdown|json] [--sorted] [DATE]...",
        "search [-i] [-E|-F] [-w] [-c|-l]", "--since DATE", "calendar [YEAR | --all]",
        "write [DATE]", "qydates.lst", "mm-dd-yy", "quillory-rescue-", "man quillory"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(usage.ends_with("\n"));
  for (size_t start = 0; start < usage.size();) {
    const size_t end = usage.find('\n', start);
    // `end` is the offset of the newline, so the difference is the line's length without it: 79
    // passes, 80 fails.
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(VersionText(),
            "quillory 2.01\n"
            "Copyright (C) 2026-2027 the Quillory Diary authors\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace
}  // namespace qy::cli
