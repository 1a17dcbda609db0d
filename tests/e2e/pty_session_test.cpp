// The pty harness itself, run against small shell programs: what a program prints is
// read back cell by cell with its colours, queries are answered, sizes and signals
// reach the program, and its end is seen.
#include "e2e/pty_session.h"

#include <signal.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qy::e2e {
namespace {

std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Bytes as printf's octal escapes, so that any byte reaches the program's output as is.
std::string OctalEscapes(std::string_view bytes) {
  std::string escaped;
  for (unsigned char byte : bytes) {
    escaped += '\\';
    escaped += static_cast<char>('0' + (byte >> 6));
    escaped += static_cast<char>('0' + ((byte >> 3) & 7));
    escaped += static_cast<char>('0' + (byte & 7));
  }
  return escaped;
}

TEST(PtySessionTest, TextLandsInCellsWithTheCursorAfterIt) {
  PtySession pty;
  ASSERT_TRUE(pty.Start(Shell(R"(printf '\033[3;5Hhello \342\231\245\033[10;1Hx'; sleep 30)")));
  ASSERT_TRUE(pty.WaitForText(10, 1, "x"));
  EXPECT_EQ(pty.Text(3, 5, 7), "hello ♥");
  EXPECT_EQ(pty.Text(3, 1, 4), "    ");
  EXPECT_EQ(pty.CellAt(3, 11).glyph, "♥");
  EXPECT_EQ(pty.RowText(10), "x" + std::string(79, ' '));
  EXPECT_EQ(pty.CursorRow(), 10);
  EXPECT_EQ(pty.CursorCol(), 2);
}

// A character whose bytes come in two reads, the second only once the harness has read
// the first (the program waits for a key in between), still lands in one cell. The
// emulator must not be handed the first part on its own: it shows that as replacement
// characters of its own, one cell too many, so the row runs over its end, every row
// drawn after it lands a row lower, and a line feed on the bottom row scrolls the screen.
TEST(PtySessionTest, ACharacterSplitAcrossReadsLandsInOneCell) {
  struct Case {
    const char* name;
    std::string first;  // written before the program waits
    std::string rest;   // written after the key
    int col;            // where `want` is on row 1
    std::string want;
  };
  const std::string row_but_one(79, 'x');
  const Case kCases[] = {
      {"two bytes, split after the first", "A\xce",
       "\xa6"
       "B",
       1, "AΦB"},
      {"three bytes, split after the first", "A\xe2",
       "\x96\x93"
       "B",
       1, "A▓B"},
      {"three bytes, split after the second", "A\xe2\x96",
       "\x93"
       "B",
       1, "A▓B"},
      {"three bytes with a last byte above 159", "A\xe2",
       "\x99\xa5"
       "B",
       1, "A♥B"},
      {"four bytes, split after the third", "A\xf0\x90\x8d",
       "\x88"
       "B",
       1,
       "A\xf0\x90\x8d\x88"
       "B"},
      {"the row's last cell", row_but_one + "\xe2\x96", "\x91", 79, "x░"},
      {"after a colour change", "\x1b[38;5;203m\xe2", "\x96\x91\x1b[m", 1, "░"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string rest = c.rest + "\r\nend";
    PtySession pty;
    ASSERT_TRUE(pty.Start(Shell("stty raw -echo; printf '" + OctalEscapes(c.first) +
                                "'; dd bs=1 count=1 of=/dev/null 2>/dev/null; printf '" +
                                OctalEscapes(rest) + "'; sleep 30")));
    ASSERT_TRUE(pty.WaitFor([&] { return pty.Raw().ends_with(c.first); }, "the first part"));
    pty.Send("k");
    ASSERT_TRUE(pty.WaitFor([&] { return pty.Raw().ends_with(rest); }, "the rest"));
    size_t cells = 0;
    for (unsigned char byte : c.want) cells += (byte & 0xC0) != 0x80;
    EXPECT_EQ(pty.Text(1, c.col, static_cast<int>(cells)), c.want) << pty.Dump();
    EXPECT_EQ(pty.Text(2, 1, 4), "end ") << pty.Dump();
  }
}

// Each colour form a program may send, read back as the DOS colour the user sees.
TEST(PtySessionTest, ColoursReadBackAsDosNumbers) {
  struct Case {
    const char* sgr;
    int fg;
    int bg;
  };
  const Case kCases[] = {
      {"38;5;203;48;5;16", 12, 0},                   // the 256-colour entries of light red on black
      {"38;5;87;48;5;19", 11, 1},                    // light cyan on blue
      {"38;5;124;48;5;248", 4, 7},                   // red on light grey
      {"38;5;34;48;5;130", 2, 6},                    // green on brown
      {"38;5;231;48;5;240", 15, 8},                  // white on dark grey
      {"31;44", 4, 1},                               // ANSI red is DOS 4, ANSI blue DOS 1
      {"33;46", 6, 3},                               // ANSI yellow is DOS brown, ANSI cyan DOS 3
      {"1;31;40", 12, 0},                            // bold red on an 8-colour terminal: light red
      {"91;40", 12, 0},                              // bright red
      {"38;2;255;85;85;48;2;0;0;0", 12, 0},          // RGB
      {"38;5;196", kUnknownColour, kDefaultColour},  // an entry the diary never sends
      {"0", kDefaultColour, kDefaultColour},
      {"7;38;5;203;48;5;16", 0, 12},  // reverse video shows the colours swapped
  };
  std::string script = "printf '";
  for (size_t i = 0; i < std::size(kCases); ++i) {
    script += "\\033[" + std::to_string(i + 1) + ";1H\\033[0;" + kCases[i].sgr + "mX";
  }
  script += "\\033[0m\\033[20;1Hend'; sleep 30";
  PtySession pty;
  ASSERT_TRUE(pty.Start(Shell(script)));
  ASSERT_TRUE(pty.WaitForText(20, 1, "end"));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].sgr);
    const Cell cell = pty.CellAt(static_cast<int>(i) + 1, 1);
    EXPECT_EQ(cell.glyph, "X");
    EXPECT_EQ(cell.fg, kCases[i].fg);
    EXPECT_EQ(cell.bg, kCases[i].bg);
  }
  EXPECT_TRUE(pty.CellAt(8, 1).bold);
  EXPECT_FALSE(pty.CellAt(1, 1).blink);
}

TEST(PtySessionTest, BlinkAndBellsAreSeen) {
  PtySession pty;
  ASSERT_TRUE(
      pty.Start(Shell(R"(printf '\033[5mB\033[0m\a\a'; sleep 0.2; printf '\adone'; sleep 30)")));
  ASSERT_TRUE(pty.WaitForText(1, 2, "done"));
  EXPECT_EQ(pty.BellCount(), 3);
  EXPECT_TRUE(pty.CellAt(1, 1).blink);
  EXPECT_FALSE(pty.CellAt(1, 2).blink);
}

TEST(PtySessionTest, EnvironmentAndDirectoryAreTheSessionsOwn) {
  setenv("QY_E2E_FROM_THE_TEST", "1", 1);
  PtySession pty;
  pty.SetEnv("LANG", "C");
  pty.SetEnv("EXTRA", "yes");
  pty.WriteFile("seed", "abc");
  ASSERT_TRUE(pty.Start(Shell(
      R"sh(printf '%s|%s|%s|%s|%s|%s|' "$TERM" "$LANG" "$EXTRA" "${QY_E2E_FROM_THE_TEST-unset}" "$(cat seed)" "$(pwd)" > out; printf '%s' "$HOME" > home; printf 'ok'; sleep 30)sh")));
  ASSERT_TRUE(pty.WaitForText(1, 1, "ok"));
  unsetenv("QY_E2E_FROM_THE_TEST");
  EXPECT_EQ(pty.ReadFile("out"), "xterm-256color|C|yes|unset|abc|" + pty.Dir() + "|");
  EXPECT_EQ(pty.ReadFile("home"), pty.Home());
  EXPECT_EQ(pty.ReadFile("missing"), std::nullopt);
}

TEST(PtySessionTest, KeysReachTheProgramAsTyped) {
  PtySession pty;
  ASSERT_TRUE(pty.Start(Shell(
      R"(stty raw -echo; printf 'ready'; dd bs=1 count=4 of=keys 2>/dev/null; printf ' got'; sleep 30)")));
  ASSERT_TRUE(pty.WaitForText(1, 1, "ready"));
  pty.SendKeys({"a", xterm_keys::kEsc, xterm_keys::kEnter, "z"}, 50);
  ASSERT_TRUE(pty.WaitForText(1, 6, " got"));
  EXPECT_EQ(pty.ReadFile("keys"), "a\x1b\rz");
}

// A program asking for device attributes or the cursor shape gets the emulator's answer.
TEST(PtySessionTest, QueriesAreAnsweredLikeATerminal) {
  PtySession pty;
  ASSERT_TRUE(pty.Start(Shell(
      R"(stty raw -echo; printf '\033[c'; dd bs=1 count=7 of=da 2>/dev/null; printf '\033P$q q\033\\'; dd bs=1 count=9 of=shape 2>/dev/null; printf 'ok'; sleep 30)")));
  ASSERT_TRUE(pty.WaitForText(1, 1, "ok"));
  EXPECT_EQ(pty.ReadFile("da"), "\x1b[?1;2c");
  const std::optional<std::string> shape = pty.ReadFile("shape");
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->substr(0, 5), "\x1bP1$r") << *shape;
}

TEST(PtySessionTest, ExitStatusAndSignalsAreReported) {
  {
    PtySession pty;
    ASSERT_TRUE(pty.Start(Shell("printf 'bye'; exit 3")));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(3));
    EXPECT_EQ(pty.Text(1, 1, 3), "bye");  // output written just before the end is kept
  }
  {
    PtySession pty;
    ASSERT_TRUE(pty.Start(Shell("printf 'up'; exec sleep 30")));
    ASSERT_TRUE(pty.WaitForText(1, 1, "up"));
    EXPECT_EQ(pty.WaitExit(100), ExitStatus{});  // not ended yet
    pty.Kill(SIGTERM);
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Signalled(SIGTERM));
  }
  {
    // Closing the terminal hangs up its session.
    PtySession pty;
    ASSERT_TRUE(pty.Start(Shell("printf 'up'; exec sleep 30")));
    ASSERT_TRUE(pty.WaitForText(1, 1, "up"));
    pty.CloseMaster();
    EXPECT_FALSE(pty.MasterOpen());
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Signalled(SIGHUP));
  }
}

TEST(PtySessionTest, AWaitForWhatNeverComesFailsWithTheScreen) {
  PtySession pty;
  ASSERT_TRUE(pty.Start(Shell("printf 'only this'; exit 0")));
  const ::testing::AssertionResult result = pty.WaitForText(5, 1, "never", 2000);
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("\"never\" at row 5, column 1"), std::string::npos) << message;
  EXPECT_NE(message.find(" 1 |only this "), std::string::npos) << message;
}

TEST(PtySessionTest, ResizeReachesTheProgram) {
  PtySession pty;
  ASSERT_TRUE(pty.Start(
      Shell(R"(trap 'stty size; exit 0' WINCH; stty size; while :; do sleep 0.05; done)")));
  ASSERT_TRUE(pty.WaitForText(1, 1, "25 80"));
  pty.Resize(30, 100);
  ASSERT_TRUE(pty.WaitForText(2, 1, "30 100"));
  EXPECT_EQ(pty.Rows(), 30);
  EXPECT_EQ(pty.Cols(), 100);
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
}

TEST(PtySessionTest, TerminalLeftChangedNamesWhatWasNotHandedBack) {
  struct Case {
    const char* name;
    const char* output;
    std::string expected;
  };
  const Case kCases[] = {
      {"nothing changed", R"(x)", ""},
      {"all set and restored",
       R"(\033[?1h\033=\033[?25l\033[?1036h\033[?7l\033[4 q\033[38;5;203;48;5;16mx\033[?1l\033>\033[?1036l\033[?7h\033[?25h\033[1 q\033[m)",
       ""},
      {"keypad left on", R"(\033[?1h\033=x)",
       "mode ?1 left set; keypad left in application mode; "},
      {"cursor left hidden, autowrap off", R"(\033[?7l\033[?25lx)",
       "mode ?7 left reset; cursor left hidden; "},
      {"shape", R"(\033[4 qx)", "cursor shape 2 steady, was 1 blinking; "},
      {"pen", R"(\033[1;38;5;203;48;5;16mx)",
       "foreground colour left set; background colour left set; pen attribute 1 left on; "},
      {"alternate screen", R"(\033[?1049hx)", "mode ?1049 left set; alternate screen left on; "},
      {"scroll region", R"(\033[2;20rx)", "scroll region left as 2;20; "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtySession pty;
    ASSERT_TRUE(pty.Start(Shell(std::string("printf '") + c.output + "'; exit 0")));
    ASSERT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
    EXPECT_EQ(pty.TerminalLeftChanged(), c.expected);
  }
}

TEST(PtySessionTest, AnIncompleteCharacterAtTheEndIsTold) {
  struct Case {
    std::string bytes;
    size_t tail;
  };
  const Case kCases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xce", 1},
      {"a\xce\xa6", 0},
      {"a\xe2", 1},
      {"a\xe2\x96", 2},
      {"a\xe2\x96\x93", 0},
      {"\xf0", 1},
      {"\xf0\x90\x8d", 3},
      {"\xf0\x90\x8d\x88", 0},
      {"\xe2\x96\x93\xe2", 1},  // a whole one, then the start of the next
      {"\x1b[m\xe2", 1},
      {"\xe2"
       "A",
       0},           // cut short by a byte that is no continuation
      {"a\x96", 0},  // a continuation with no lead
      {"\x96\x96\x96", 0},
      {"\xc0", 0},  // bytes no UTF-8 character starts with
      {"\xf8\x80", 0},
      {"\xff", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(IncompleteUtf8Tail(c.bytes), c.tail);
  }
}

TEST(PtySessionTest, VisibleTextLeavesOutControlSequences) {
  EXPECT_EQ(
      VisibleText("\x1b[1;1H\x1b[38;5;203mab\a\x1b[?25l\x1bP$q q\x1b\\\x1b]0;title\a\x1b=c\r\n"),
      "abc");
  EXPECT_EQ(VisibleText("\a\a\a"), "");
}

}  // namespace
}  // namespace qy::e2e
