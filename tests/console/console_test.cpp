// The console's keyboard queue, timed waits and bells, and the screen furniture.
#include "console/console.h"

#include <gtest/gtest.h>

#include "console/furniture.h"
#include "support/console_rig.h"
#include "support/headless.h"

namespace qy {
namespace {

using test::Ext;
using test::FakeClock;
using test::HeadlessTerminal;

using test::ConsoleRig;

// The second argument of Key is when the key arrives in milliseconds: "b" is due at 500, so the
// third poll comes back empty although the key is already scripted. AwaitKey then moves the clock
// on to 500 and leaves the key in the queue for the next poll.
TEST(Keyboard, PollTakesQueuedKeysInOrderAndIsEmptyAtOnceOtherwise) {
  ConsoleRig rig;
  EXPECT_EQ(rig.console.PollKey(), "");
  EXPECT_EQ(rig.clock.NowMs(), 0);  // an empty poll does not wait
  rig.terminal.Key("a");
  rig.terminal.Key(Ext(59));
  rig.terminal.Key("b", 500);
  EXPECT_EQ(rig.console.PollKey(), "a");
  EXPECT_EQ(rig.console.PollKey(), Ext(59));
  EXPECT_EQ(rig.console.PollKey(), "");
  rig.console.AwaitKey();
  EXPECT_EQ(rig.clock.NowMs(), 500);
  EXPECT_EQ(rig.console.PollKey(), "b");
}

// The wait is given in seconds and the clock counts milliseconds, so 15 must read exactly 15000.
TEST(SleepOrKey, FifteenSecondsWithoutAKey) {
  ConsoleRig rig;
  rig.console.SleepOrKey(15);
  EXPECT_EQ(rig.clock.NowMs(), 15000);
  EXPECT_FALSE(rig.terminal.ReportingModifiers());
}

TEST(SleepOrKey, AKeyEndsTheWaitAndStaysQueued) {
  ConsoleRig rig;
  rig.terminal.Key("w", 3000);
  rig.console.SleepOrKey(15);
  EXPECT_EQ(rig.clock.NowMs(), 3000);
  EXPECT_EQ(rig.console.PollKey(), "w");
}

// Unlike a typed key, the modifier ends the wait without entering the queue, so a later PollKey
// must not see it.
TEST(SleepOrKey, AShiftKeyAloneEndsTheWaitAndLeavesNothing) {
  ConsoleRig rig;
  rig.terminal.Modifier(2000);
  rig.console.SleepOrKey(15);
  EXPECT_EQ(rig.clock.NowMs(), 2000);
  EXPECT_EQ(rig.console.PollKey(), "");
}

// The "x" is already there at 0 ms, before the wait begins. Only input that arrives during the
// wait may end it, so the clock runs the full 15000 and the key is still there to be read.
TEST(SleepOrKey, AKeyTypedBeforeTheWaitDoesNotShortenIt) {
  ConsoleRig rig;
  rig.terminal.Key("x");
  rig.console.SleepOrKey(15);
  EXPECT_EQ(rig.clock.NowMs(), 15000);
  EXPECT_EQ(rig.console.PollKey(), "x");
}

// Here the key at 100 ms cuts the wait short, so reporting must be switched off on this way out as
// well as after a wait that runs its full time.
TEST(SleepOrKey, ModifierReportingIsOnlyForTheWait) {
  ConsoleRig rig;
  rig.terminal.Key("q", 100);
  EXPECT_FALSE(rig.terminal.ReportingModifiers());
  rig.console.SleepOrKey(15);
  EXPECT_FALSE(rig.terminal.ReportingModifiers());
}

TEST(Bell, TheTripleBeepIsThreeBellsHeardApart) {
  ConsoleRig rig;
  TripleBeep(rig.console);
  // An ASSERT, because the lines below index three bell times and must not run with fewer.
  ASSERT_EQ(rig.terminal.Bells(), 3);
  const auto& at = rig.terminal.BellTimes();
  EXPECT_GE(at[1] - at[0], 200);
  EXPECT_GE(at[2] - at[1], 200);
}

TEST(Bell, PrintedByte7RingsTheBell) {
  ConsoleRig rig;
  rig.console.PrintText("a\ab", Ending::Stay);
  EXPECT_EQ(rig.terminal.Bells(), 1);
  // The bell takes up no cell: "a" and "b" stand side by side in columns 1 and 2.
  EXPECT_EQ(rig.console.screen().Text(1, 1, 2), "ab");
}

TEST(Furniture, HeartFrameDrawsOnlyTheFrameAndDoesNotScroll) {
  ConsoleRig rig;
  Screen& screen = rig.console.screen();
  rig.console.SetColour(12, 0);
  rig.console.ClearScreen();
  rig.console.MoveCursor(12, 40);
  rig.console.PrintText("inside", Ending::Stay);
  // This text is just below the frame's last row, 23, so a scroll of the region or a heart drawn
  // too low would disturb it.
  rig.console.MoveCursor(24, 5);
  rig.console.PrintText("row 24", Ending::Stay);
  HeartFrame(rig.console);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool frame = row <= 23 && (row == 1 || row == 23 || column == 1 || column == 80);
      if (frame) {
        // ASSERT ends the test at the first wrong cell; otherwise a misplaced frame could report
        // up to 25 * 80 = 2000 of them.
        ASSERT_EQ(screen.At(row, column).code, 3) << row << "," << column << test::Dump(screen);
        ASSERT_EQ(screen.At(row, column).foreground, 12);
      } else {
        ASSERT_NE(screen.At(row, column).code, 3) << row << "," << column;
      }
    }
  }
  EXPECT_EQ(screen.Text(12, 40, 6), "inside");
  EXPECT_EQ(screen.Text(24, 5, 6), "row 24");
  // The cursor rests where a new line after a heart on row 23 leaves it.
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 1);
}

// The frame's rule: every heart with its own move and a print ending in a new line.
void HeartByHeart(Console& console) {
  for (int column = 1; column <= 80; ++column) {
    console.MoveCursor(1, column);
    console.PrintText("\x03", Ending::NewLine);
  }
  for (int column = 1; column <= 80; ++column) {
    console.MoveCursor(23, column);
    console.PrintText("\x03", Ending::NewLine);
  }
  // The sides come last and draw the four corners a second time. The order counts when row 23 is
  // the bottom of the region, since a new line there scrolls what is already drawn. The last heart
  // is at 23,80, which fixes the final cursor position.
  for (int column : {1, 80}) {
    for (int row = 1; row <= 23; ++row) {
      console.MoveCursor(row, column);
      console.PrintText("\x03", Ending::NewLine);
    }
  }
}

// Whatever the screen held and marked before, and in the regions where no heart's new
// line scrolls as in one where they do: cells, cursor, change marks and scroll record
// as heart by heart.
TEST(Furniture, HeartFrameLeavesTheModelAsHeartByHeartDoes) {
  struct Before {
    const char* name;
    int bottom;
    bool clean;     // Clean() after the text, so the frame's marks stand alone
    bool scrolled;  // a scroll recorded before the frame
  };
  // With the bottom at 24 or 25, a new line from row 23 still has a row to go to; with 23 it has
  // none and scrolls.
  const Before cases[] = {
      {"region 1-24, marks from the text", 24, false, false},
      {"region 1-24, clean", 24, true, false},
      {"region 1-24 after a scroll", 24, true, true},
      {"region 1-25, marks from the text", 25, false, false},
      {"region 1-23: the new lines scroll", 23, true, false},
  };
  for (const Before& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig framed;
    ConsoleRig reference;
    // Both consoles get the same history, so any difference in the end comes from the way the
    // frame was drawn.
    for (Console* console : {&framed.console, &reference.console}) {
      console->SetColour(28, 3);
      console->SetPrintRegion(1, c.bottom);
      console->MoveCursor(12, 40);
      console->PrintText("inside", Ending::Stay);
      // Thirteen characters from column 70 do not fit before the edge at column 80, so the text
      // before the frame also meets the right margin.
      console->MoveCursor(2, 70);
      console->PrintText("near the side", Ending::Stay);
      if (c.clean) console->screen().Clean();
      // This follows Clean(), so the scroll is still on record when the frame is drawn.
      if (c.scrolled) {
        console->MoveCursor(c.bottom, 1);
        console->PrintText("scrolls", Ending::NewLine);
      }
      // Differs from the colours of the text above, so a cell that kept its old colours shows up
      // in the comparison.
      console->SetColour(12, 0);
    }
    HeartFrame(framed.console);
    HeartByHeart(reference.console);
    EXPECT_TRUE(test::ModelState(framed.console.screen()) ==
                test::ModelState(reference.console.screen()))
        << test::Dump(framed.console.screen()) << test::Dump(reference.console.screen());
  }
}

TEST(Furniture, WaitKeyTakesOneKeyAndLeavesTheNext) {
  ConsoleRig rig;
  rig.terminal.Key(Ext(72));
  rig.terminal.Key("z");
  EXPECT_EQ(WaitKey(rig.console), Ext(72));
  EXPECT_EQ(rig.console.screen().ShapeFirst(), 15);
  // Taking "z" also empties the queue, so the next WaitKey really has to wait, until 7000 ms.
  EXPECT_EQ(rig.console.PollKey(), "z");
  rig.terminal.Key("k", 7000);
  EXPECT_EQ(WaitKey(rig.console), "k");
  EXPECT_EQ(rig.clock.NowMs(), 7000);
}

TEST(Furniture, TitleLineIsInCyanAndLeavesLightRed) {
  ConsoleRig rig;
  // A colour that is neither 3 nor 12, so both colours checked below must come from TitleLine
  // itself.
  rig.console.SetColour(4, 0);
  TitleLine(rig.console);
  const Screen& screen = rig.console.screen();
  const std::string title = screen.Text(23, 1, 80);
  EXPECT_NE(title.find("Quillory Diary"), std::string::npos);
  EXPECT_NE(title.find("2.01"), std::string::npos);
  EXPECT_EQ(screen.At(23, 1).foreground, 3);
  EXPECT_EQ(screen.Foreground(), 12);
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 1);
}

TEST(Furniture, PausesLastByTheirStepsAndKeepTypedKeys) {
  ConsoleRig rig;
  // The key arrives at 300 ms, inside the first pause. Unlike SleepOrKey, PauseLoop runs on to its
  // end: 2500 steps take 1000 ms and 5000 take 2000, and "p" is still queued after both.
  rig.terminal.Key("p", 300);
  PauseLoop(rig.console, 2500);
  const int64_t short_pause = rig.clock.NowMs();
  PauseLoop(rig.console, 5000);
  EXPECT_EQ(short_pause, 1000);
  EXPECT_EQ(rig.clock.NowMs() - short_pause, 2 * short_pause);
  EXPECT_EQ(rig.console.PollKey(), "p");
}

}  // namespace
}  // namespace qy
