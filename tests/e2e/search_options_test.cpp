// search as grep users type it, on the real binary: -F, -w, -c, -l, -e and --color.
#include <string>

#include <gtest/gtest.h>

#include "e2e/command_runs.h"
#include "e2e/pty_session.h"

namespace qy::e2e {
namespace {

// Runs the real binary's search command over a small two-entry diary and compares its exit status
// and output with what grep would give. PutDiary writes the same files for both tests: an index
// naming the dates, and one file per date whose lines end in a bare carriage return. The first
// test runs a table of option sets in one shared directory. The second starts a new terminal
// session for each colour case, then repeats the search through a pipe.
void PutDiary(PtySession& pty) {
  pty.WriteFile("qydates.lst", "03-05-93\r\n01-15-93\r\n");
  pty.WriteFile("03-05-93", "Anna phoned.\rAnnabel too.\ranna-maria, anna\r\x82t\x82 \x90T\x90\r");
  pty.WriteFile("01-15-93", "Uncle Tom\r-e is odd\ra.n\r");
}

TEST(SearchOptionsTest, GrepsOptionsSelectAndReportAsGrepDoes) {
  PtySession pty;
  PutDiary(pty);
  // Taken before the first search, so that the comparison after the loop catches a search that
  // altered the directory.
  const std::string before = Contents(pty.Dir());
  struct Case {
    const char* arguments;
    int status;
    const char* out;
  };
  // Results come in index order, so 03-05-93 stands before 01-15-93. Status is 0 for a match, 1
  // for none and 2 for bad usage. -c counts lines, not matches: "anna-maria, anna" holds two but
  // adds one to the 3.
  const Case kCases[] = {
      {"search -w anna", 0, "03-05-93:3:anna-maria, anna\n"},
      {"search --word-regexp -i ANNA", 0, "03-05-93:1:Anna phoned.\n03-05-93:3:anna-maria, anna\n"},
      {"search -w -i 'été'", 0, "03-05-93:4:été ÉTÉ\n"},  // accented letters are word letters
      {"search -w nna", 1, ""},
      {"search -c -i anna", 0, "03-05-93:3\n01-15-93:0\n"},
      {"search --count Tom", 0, "03-05-93:0\n01-15-93:1\n"},
      {"search -l -i anna", 0, "03-05-93\n"},
      {"search --files-with-matches -c o", 0, "03-05-93\n01-15-93\n"},
      {"search -e Tom -e Annabel", 0, "03-05-93:2:Annabel too.\n01-15-93:1:Uncle Tom\n"},
      {"search -e -e", 0, "01-15-93:2:-e is odd\n"},
      {"search --regexp=-e", 0, "01-15-93:2:-e is odd\n"},
      {"search -F a.n", 0, "01-15-93:3:a.n\n"},
      {"search --fixed-strings -E -F a.n", 0, "01-15-93:3:a.n\n"},  // the last one counts
      {"search -E 'a.n$'", 0, "01-15-93:3:a.n\n"},
      {"search --extended-regexp --ignore-case '^a.n'", 0,
       "03-05-93:1:Anna phoned.\n03-05-93:2:Annabel too.\n03-05-93:3:anna-maria, anna\n"
       "01-15-93:3:a.n\n"},
      {"search -E -e '(' ", 2, ""},
      {"search --color=sometimes x", 2, ""},
      {"search -e x y", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Ran ran = Quillory(pty.Dir(), c.arguments);
    // The error text is only printed when the status is wrong; its wording is not compared.
    EXPECT_EQ(ran.status, ExitStatus::Exited(c.status)) << ran.err;
    EXPECT_EQ(ran.out, c.out);
  }
  EXPECT_EQ(Contents(pty.Dir()), before);
}

// Colour as grep gives it: on a terminal by default, never under NO_COLOR or into a
// pipe unless --color=always; --color=never never.
TEST(SearchOptionsTest, ColourOnlyWhereItShows) {
  // No line end here: the terminal cases add "\r\n", the pipe case "\n".
  const std::string coloured =
      "\x1b[35m\x1b[K01-15-93\x1b[m\x1b[K\x1b[36m\x1b[K:\x1b[m\x1b[K\x1b[32m\x1b[K1\x1b[m\x1b[K"
      "\x1b[36m\x1b[K:\x1b[m\x1b[KUncle \x1b[01;31m\x1b[KTom\x1b[m\x1b[K";
  struct Case {
    std::vector<std::string> arguments;
    const char* no_color;  // NO_COLOR, or none
    bool colour;
  };
  const Case kCases[] = {
      {{"search", "Tom"}, nullptr, true},
      {{"search", "--color", "Tom"}, nullptr, true},
      {{"search", "Tom"}, "1", false},
      {{"search", "--color=always", "Tom"}, "1", true},
      {{"search", "--color=never", "Tom"}, nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments[1] + (c.no_color ? " under NO_COLOR" : ""));
    PtySession pty;
    PutDiary(pty);
    if (c.no_color != nullptr) pty.SetEnv("NO_COLOR", c.no_color);
    std::vector<std::string> argv = {QY_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_TRUE(pty.Start(argv));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
    // The terminal turns the newline into "\r\n".
    EXPECT_EQ(pty.Raw(), c.colour ? coloured + "\r\n" : std::string("01-15-93:1:Uncle Tom\r\n"));
  }
  PtySession pty;
  PutDiary(pty);
  // Going through cat makes standard output a pipe, so colour must be off by default.
  EXPECT_EQ(RunIn(pty.Dir(), "\"$Q\" search Tom | cat >\"$O\"").out, "01-15-93:1:Uncle Tom\n");
  EXPECT_EQ(RunIn(pty.Dir(), "\"$Q\" search --color=always Tom | cat >\"$O\"").out,
            coloured + "\n");
}

}  // namespace
}  // namespace qy::e2e
