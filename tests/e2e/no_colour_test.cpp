// NO_COLOR on the real binary: the same screens, cell for cell, without a colour.
#include <string>

#include <gtest/gtest.h>

#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"

namespace qy::e2e {
namespace {

// Every cell of `plain` holds the glyph of the same cell of `coloured`, in the
// terminal's own colours, bold where `coloured` shows a bright foreground.
::testing::AssertionResult SameScreenWithoutColour(const PtySession& coloured,
                                                   const PtySession& plain) {
  int faults = 0;
  std::string told;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell want = coloured.CellAt(row, col);
      const Cell got = plain.CellAt(row, col);
      std::string fault;
      if (got.glyph != want.glyph)
        fault += " \"" + got.glyph + "\", should be \"" + want.glyph + "\"";
      if (got.fg != kDefaultColour || got.bg != kDefaultColour) {
        fault += " colours " + std::to_string(got.fg) + " on " + std::to_string(got.bg);
      }
      if (got.glyph != " " && got.bold != (want.fg >= 8)) fault += got.bold ? " bold" : " not bold";
      if (!fault.empty() && ++faults <= 12) {
        told +=
            "row " + std::to_string(row) + ", column " + std::to_string(col) + ":" + fault + "\n";
      }
    }
  }
  if (faults == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults << " cells differ\n" << told << plain.Dump();
}

// SameScreenWithoutColour once `plain` has drawn its screen in full: a screen comes in
// more than one read, so the text a test waits for may come before the rest of it.
::testing::AssertionResult ComesUpWithoutColour(const PtySession& coloured, PtySession& plain) {
  // The wait's own failure says less than the comparison, which follows.
  static_cast<void>(
      plain.WaitFor([&] { return static_cast<bool>(SameScreenWithoutColour(coloured, plain)); },
                    "the coloured screen without colour"));
  return SameScreenWithoutColour(coloured, plain);
}

TEST(NoColourTest, TheScreensAreTheSameWithoutColour) {
  PtySession coloured, plain;
  plain.SetEnv("NO_COLOR", "1");
  for (PtySession* pty : {&coloured, &plain}) {
    ASSERT_TRUE(pty->Start());
    ASSERT_TRUE(pty->WaitForText(21, 3, kVersionRows[2]));
  }
  ASSERT_TRUE(TitleScreen().ComesUpOn(coloured));
  EXPECT_TRUE(ComesUpWithoutColour(coloured, plain)) << "the title";
  for (PtySession* pty : {&coloured, &plain}) {
    pty->Send(" ");
    ASSERT_TRUE(pty->WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(pty->WaitForBells(3));
  }
  EXPECT_TRUE(MenuScreen().ShownBy(coloured));
  EXPECT_TRUE(SameScreenWithoutColour(coloured, plain)) << "the menu";
  for (PtySession* pty : {&coloured, &plain}) {
    pty->Send("q");
    ASSERT_TRUE(pty->WaitForText(12, 31, texts::kPressToQuit));
  }
  ASSERT_TRUE(ExitScreen().ComesUpOn(coloured));
  EXPECT_TRUE(ComesUpWithoutColour(coloured, plain)) << "the exit screen";
  for (PtySession* pty : {&coloured, &plain}) {
    pty->Send(" ");
    EXPECT_EQ(pty->WaitExit(), ExitStatus::Exited(0));
    EXPECT_EQ(pty->TerminalLeftChanged(), "");
  }
}

}  // namespace
}  // namespace qy::e2e
