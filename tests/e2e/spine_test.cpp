// The diary's spine on the real binary, as a user at an xterm sees it: the title
// screen, the main menu and its keys, the exit screen, the terminal handed back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"
#include "support/skip.h"

extern char** environ;

namespace qy::e2e {
namespace {

const std::string kThanks = "♥ THANK YOU FOR USING QUILLORY ! ♥";

// The diary started and its title screen drawn in full.
::testing::AssertionResult StartAtTitle(PtySession& pty) {
  if (auto started = pty.Start(); !started) return started;
  return TitleScreen().ComesUpOn(pty);
}

// From the title, a key the menu does not know: the menu, then its triple beep.
::testing::AssertionResult StartAtMenu(PtySession& pty) {
  if (auto title = StartAtTitle(pty); !title) return title;
  pty.Send(" ");
  if (auto menu = pty.WaitForText(16, 25, texts::kMenuPrompt); !menu) return menu;
  return pty.WaitForBells(3);
}

TEST(SpineTest, TitleScreenShowsItsGlyphsInTheirColours) {
  PtySession pty;
  ASSERT_TRUE(StartAtTitle(pty));
  EXPECT_TRUE(TitleScreen().ShownBy(pty));
  // The cursor is hidden once the screen is drawn, so it may still be on its way.
  EXPECT_TRUE(pty.WaitFor([&] { return !pty.CursorVisible(); }, "the cursor hidden"));
  EXPECT_EQ(pty.BellCount(), 0);
}

// The name is drawn in the diary's own block letters: only dark and light shades in
// columns 3 to 79, every run of dark shade followed by exactly one light shade.
TEST(SpineTest, TitleNameIsBlockLettersWithAShadowOnTheRight) {
  PtySession pty;
  ASSERT_TRUE(StartAtTitle(pty));
  for (int row = 7; row <= 11; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(pty.Text(row, 1, 2), "  ");
    EXPECT_EQ(pty.Text(row, 80, 1), " ");
    int strokes = 0;
    for (int col = 3; col <= 79; ++col) {
      const Cell cell = pty.CellAt(row, col);
      const std::string before = pty.CellAt(row, col - 1).glyph;
      const std::string after = pty.CellAt(row, col + 1).glyph;
      if (cell.glyph == " ") continue;
      EXPECT_EQ(cell.fg, 12) << "column " << col;
      if (cell.glyph == "▓") {
        strokes += before != "▓";
        EXPECT_TRUE(after == "▓" || after == "░")
            << "a stroke without its shadow at column " << col;
      } else if (cell.glyph == "░") {
        EXPECT_EQ(before, "▓") << "a shadow without its stroke at column " << col;
      } else {
        ADD_FAILURE() << "\"" << cell.glyph << "\" at column " << col;
      }
    }
    EXPECT_GT(strokes, 0);
  }
}

TEST(SpineTest, AKeyOnTheTitleBringsTheMenuWhichBeepsAtAnUnknownKey) {
  PtySession pty;
  ASSERT_TRUE(StartAtTitle(pty));
  pty.Send(" ");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  ASSERT_TRUE(pty.WaitForBells(3));
  EXPECT_TRUE(MenuScreen().ShownBy(pty));
  EXPECT_FALSE(pty.CursorVisible()) << pty.Dump();
  // The NewLine after the last first letter leaves the cursor at the start of row 15.
  EXPECT_EQ(pty.CursorRow(), 15) << pty.Dump();
  EXPECT_EQ(pty.CursorCol(), 1) << pty.Dump();
}

TEST(SpineTest, WithoutAKeyTheTitleGivesWayToTheMenu) {
  PtySession pty;
  ASSERT_TRUE(StartAtTitle(pty));
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt, 40000));
  EXPECT_TRUE(MenuScreen().ComesUpOn(pty));
  EXPECT_EQ(pty.BellCount(), 0);
}

// Each key the menu does not know rings the triple beep and sends nothing else that
// shows; the menu stays as it was. Q then proves no key rang more than its three.
TEST(SpineTest, UnknownKeysAtTheMenuRingThreeBellsEachWithoutARedraw) {
  struct Case {
    const char* name;
    std::string_view bytes;
  };
  const Case kCases[] = {
      {"Enter", xterm_keys::kEnter},
      {"Esc", xterm_keys::kEsc},
      {"digit", "5"},
      {"A", "A"},
      {"Z", "Z"},
      {"F1", xterm_keys::kF1},
      {"Up", xterm_keys::kUp},
      {"Up in keypad mode", "\x1bOA"},
      {"F12", xterm_keys::kF12},
      {"Tab", xterm_keys::kTab},
      {"Backspace", xterm_keys::kBackspace},
  };
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Settle();
  const std::vector<std::string> menu_rows = [&] {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(pty.RowText(row));
    return rows;
  }();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int bells = pty.BellCount();
    const size_t mark = pty.Raw().size();
    pty.Send(c.bytes);
    ASSERT_TRUE(pty.WaitForBells(bells + 3));
    pty.Settle(600);
    EXPECT_EQ(pty.BellCount(), bells + 3);
    EXPECT_EQ(VisibleText(pty.RawSince(mark)), "");
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(pty.RowText(row), menu_rows[row - 1]) << "row " << row;
  }
  pty.Send("Q");
  ASSERT_TRUE(pty.WaitForText(10, 25, kThanks));
  EXPECT_EQ(pty.BellCount(), 3 + 3 * static_cast<int>(std::size(kCases)));
}

TEST(SpineTest, KeysTypedAheadAtTheMenuBeepOneTripleEach) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Send("xyzq");
  ASSERT_TRUE(pty.WaitForText(10, 25, kThanks));
  EXPECT_EQ(pty.BellCount(), 3 + 9);
}

// A paste is not a person: of a burst that has outrun the keyboard's 15-key type-ahead
// only the last keys ring, at the menu (100 unknown keys rang for 75 s) and past the
// date line's 255 characters (each refused key for a quarter of a second); a key with a
// place then acts at once.
TEST(SpineTest, APasteIntoTheMenuOrTheDateLineRingsForItsLastKeysOnly) {
  {
    SCOPED_TRACE("the menu");
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    pty.Send(std::string(100, 'x') + "q");
    ASSERT_TRUE(pty.WaitForText(10, 25, kThanks, 14000));  // 42 bells: 10.5 s
    EXPECT_LE(pty.BellCount(), 3 + 3 * 15);                // 14 when the paste came in one read
  }
  {
    SCOPED_TRACE("the date line");
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    pty.Send("w");
    ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
    pty.Send("n");
    ASSERT_TRUE(pty.WaitForText(14, 23, "Enter new date"));
    pty.Send(std::string(1000, '1') + "\r");
    ASSERT_TRUE(pty.WaitForText(16, 31, "Invalid Date Format !", 8000));  // 14 bells: 3.5 s
    EXPECT_LE(pty.BellCount(), 3 + 15 + 3);  // and the invalid date's three
  }
}

// W, R and L in either case are taken without a beep and enter their screens: the
// date dialog for the writer and the reader, and in a directory without a date index
// the listing's no-dates screen.
TEST(SpineTest, MenuLettersInEitherCaseEnterTheirScreens) {
  struct Case {
    const char* key;
    int row;
    int col;
    std::string text;
  };
  const Case kCases[] = {
      {"W", 13, 31, texts::kIsThisCorrect}, {"w", 13, 31, texts::kIsThisCorrect},
      {"R", 13, 31, texts::kIsThisCorrect}, {"r", 13, 31, texts::kIsThisCorrect},
      {"L", 12, 23, texts::kNoDatesOnFile}, {"l", 12, 23, texts::kNoDatesOnFile},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    pty.Send(c.key);
    ASSERT_TRUE(pty.WaitForText(c.row, c.col, c.text));
    pty.Settle();
    EXPECT_EQ(pty.BellCount(), 3);  // only the title's key rang
  }
}

// Q on the title acts on the menu at once; a key on the exit screen ends the program
// with status 0 on a black screen, and the terminal is as the diary found it.
TEST(SpineTest, QuitShowsTheExitScreenAndHandsTheTerminalBack) {
  for (const char* quit : {"q", "Q"}) {
    SCOPED_TRACE(quit);
    PtySession pty;
    ASSERT_TRUE(StartAtTitle(pty));
    pty.Send(quit);
    ASSERT_TRUE(pty.WaitForText(10, 25, kThanks));
    ASSERT_TRUE(pty.WaitForText(12, 31, texts::kPressToQuit));
    EXPECT_TRUE(ExitScreen().ComesUpOn(pty));
    EXPECT_EQ(pty.BellCount(), 0);

    pty.Send(xterm_keys::kF1);  // any key counts, an extended one too
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0)) << pty.Dump();
    EXPECT_TRUE(ExpectedScreen().ShownBy(pty));  // black from row 1 to row 25
    EXPECT_EQ(pty.CursorRow(), 1) << pty.Dump();
    EXPECT_EQ(pty.CursorCol(), 1) << pty.Dump();
    EXPECT_EQ(pty.TerminalLeftChanged(), "");
    EXPECT_FALSE(pty.AltScreenUsed());
  }
}

// A terminate or hang-up signal ends the diary, which hands the terminal back first.
TEST(SpineTest, TerminateAndHangUpSignalsHandTheTerminalBack) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    pty.Kill(signal);
    const ExitStatus status = pty.WaitExit();
    EXPECT_EQ(status.kind, ExitStatus::Kind::kExited) << status.Describe();
    EXPECT_EQ(pty.TerminalLeftChanged(), "");
    EXPECT_TRUE(MenuScreen().ShownBy(pty));  // the last screen stays
  }
}

// The terminal window closed: the diary must end rather than wait on a terminal
// that is gone.
TEST(SpineTest, ClosingTheTerminalEndsTheDiary) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.CloseMaster();
  EXPECT_NE(pty.WaitExit(), ExitStatus{});
}

// While the window is smaller than 80 x 25 a notice asks for more room; keys still
// count, and the whole menu comes back once the window is large enough.
TEST(SpineTest, ATooSmallWindowShowsANoticeAndTheMenuComesBack) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Resize(20, 60);
  ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(1).find("80 x 25") != std::string::npos; },
                          "a notice asking for 80 x 25"));
  pty.Send("x");
  ASSERT_TRUE(pty.WaitForBells(6));
  pty.Resize(25, 80);
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_TRUE(MenuScreen().ComesUpOn(pty));
}

// Quit while the window is too small: the diary ends with the cursor at the start of
// the row below the notice, so the shell's prompt stands on a line of its own.
TEST(SpineTest, QuitInATooSmallWindowLeavesThePromptOnALineOfItsOwn) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Resize(20, 70);
  ASSERT_TRUE(
      pty.WaitFor([&] { return pty.RowText(1).find("(it is 70 x 20).") != std::string::npos; },
                  "a notice asking for 80 x 25"));
  pty.Send("q");
  pty.Settle();
  pty.Send("k");
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0)) << pty.Dump();
  EXPECT_EQ(pty.CursorRow(), 2) << pty.Dump();
  EXPECT_EQ(pty.CursorCol(), 1) << pty.Dump();
  EXPECT_EQ(pty.TerminalLeftChanged(), "");
}

// Not at a terminal, the diary says so on standard error, draws nothing and ends with
// status 1. First with no controlling terminal at all and standard input /dev/null.
TEST(SpineTest, WithoutATerminalTheDiaryRefusesToStart) {
#ifndef QY_BINARY
  QY_SKIP() << "no diary binary built";
#else
  PtySession files;  // only for its temporary directory
  const std::string out = files.Dir() + "/out";
  const std::string err = files.Dir() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char binary[] = QY_BINARY;
  char* argv[] = {binary, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, binary, &actions, &attributes, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  EXPECT_EQ(WaitForChild(pid, kWaitMs), ExitStatus::Exited(1));
  EXPECT_EQ(files.ReadFile("out"), "");
  const std::optional<std::string> message = files.ReadFile("err");
  ASSERT_TRUE(message.has_value());
  EXPECT_FALSE(message->empty());
  std::cout << "[ the diary says: " << *message << " ]\n";
#endif
}

// Then at a terminal, with standard input or standard output elsewhere.
TEST(SpineTest, WithOnlyHalfATerminalTheDiaryRefusesToStart) {
#ifndef QY_BINARY
  QY_SKIP() << "no diary binary built";
#else
  struct Case {
    const char* name;
    const char* redirection;
  };
  const Case kCases[] = {
      {"standard input from /dev/null", "</dev/null 2>err"},
      {"standard output to a file", ">out 2>err"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtySession pty;
    ASSERT_TRUE(
        pty.Start({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirection, QY_BINARY}));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(1));
    EXPECT_EQ(pty.Raw(), "") << "the diary drew on the terminal";
    const std::optional<std::string> message = pty.ReadFile("err");
    ASSERT_TRUE(message.has_value());
    EXPECT_FALSE(message->empty());
    const std::optional<std::string> output = pty.ReadFile("out");
    if (output) {
      EXPECT_EQ(*output, "");
    }
  }
#endif
}

}  // namespace
}  // namespace qy::e2e
