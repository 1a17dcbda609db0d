// The screen model's printing rules, checked cell by cell.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/failure.h"
#include "support/headless.h"

namespace qy {
namespace {

using test::Dump;

// Puts the cursor at (row, column); column 81 is reached by printing a glyph into
// column 80, so the cursor waits there in the pending-wrap state.
void Place(Screen& screen, int row, int column) {
  if (column == kPendingWrap) {
    // MoveCursor refuses column 81, so the state has to be produced by printing. As a side effect,
    // the cell in column 80 then holds an "x".
    screen.MoveCursor(row, 80);
    screen.PrintText("x", Ending::Stay);
  } else {
    screen.MoveCursor(row, column);
  }
}

// Fills every cell with a letter naming its row, so moved rows can be recognised.
void FillRows(Screen& screen) {
  // The region is widened to take in row 25 and put back to 1-24 at the end. Placing the cursor
  // anew for each cell keeps the wait after column 80 from turning into a wrap or a scroll. Row 1
  // gets 'A' and row 25 gets 'Y'.
  screen.SetPrintRegion(1, 25);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      screen.MoveCursor(row, column);
      screen.PrintText(std::string(1, static_cast<char>('A' + row - 1)), Ending::Stay);
    }
  }
  screen.SetPrintRegion(1, 24);
}

// Looks at one cell in the middle of the row, away from the edges where these tests print. It
// identifies a row that moved as a whole, but it would not notice a change elsewhere in it.
char RowLetter(const Screen& screen, int row) { return static_cast<char>(screen.At(row, 40).code); }

// One print and where it leaves the cursor. The wanted column may also be 81, meaning that the
// last glyph went into column 80 and the wrap has not happened yet.
struct CursorCase {
  const char* name;
  int top, bottom;
  int row, column;  // where the cursor starts; column 81: pending wrap
  std::string text;
  Ending ending;
  int want_row, want_column;
};

// The wait after column 80 explains the surprising rows. Byte 13 first takes the pending wrap to
// row 11 and then moves to row 12, while the NewLine ending after column 80 advances a single row.
// Byte 29 likewise wraps to row 6 first and then steps back to row 5, column 80.
TEST(ScreenCursor, WhereEachPrintLeavesTheCursor) {
  // A text that does not fit the rest of the row starts on the next one: seven characters at
  // column 75 have six cells, so they go to row 4 and end at column 8, while at 74 they just fit.
  // Zones begin at 1, 15, 29, 43 and 57. A 14-character text from column 1 ends at 15, already a
  // zone's start, so NextZone goes on to 29.
  const CursorCase cases[] = {
      {"heart with NewLine in column 80", 1, 24, 1, 80, "\x03", Ending::NewLine, 2, 1},
      {"glyph into column 80 waits in 81", 1, 24, 7, 80, "a", Ending::Stay, 7, 81},
      {"byte 13 after column 80 moves two rows", 1, 24, 10, 81, "\r", Ending::Stay, 12, 1},
      {"byte 10 is a line advance", 1, 24, 3, 40, "\n", Ending::Stay, 4, 1},
      {"byte 29 at the region's top row, column 1", 1, 24, 1, 1, "\x1d", Ending::Stay, 1, 1},
      {"byte 29 at column 1 goes to the row above", 1, 24, 5, 1, "\x1d", Ending::Stay, 4, 80},
      {"byte 29 inside a row", 1, 24, 5, 10, "\x1d", Ending::Stay, 5, 9},
      {"byte 29 after column 80: next row, then back", 1, 24, 5, 81, "\x1d", Ending::Stay, 5, 80},
      {"byte 29 inside a longer text from pending wrap", 1, 24, 5, 81, "a\x1d", Ending::Stay, 6, 1},
      {"byte 9 at column 1", 1, 24, 3, 1, "\t", Ending::Stay, 3, 9},
      {"byte 9 at column 9", 1, 24, 3, 9, "\t", Ending::Stay, 3, 17},
      {"byte 9 at column 75 fills to pending wrap", 1, 24, 3, 75, "\t", Ending::Stay, 3, 81},
      {"byte 9 at column 73 still prints eight", 1, 24, 3, 73, "\t", Ending::Stay, 3, 81},
      {"byte 11 homes to the region's top", 1, 21, 9, 33, "\x0b", Ending::Stay, 1, 1},
      {"byte 28 moves right", 1, 24, 3, 5, "\x1c", Ending::Stay, 3, 6},
      {"byte 28 from column 80 to the next row", 1, 24, 3, 80, "\x1c", Ending::Stay, 4, 1},
      {"byte 28 on the bottom row, column 80", 1, 21, 21, 80, "\x1c", Ending::Stay, 21, 80},
      {"byte 30 moves up", 1, 24, 3, 5, "\x1e", Ending::Stay, 2, 5},
      {"byte 30 on the top row", 1, 24, 1, 5, "\x1e", Ending::Stay, 1, 5},
      {"byte 31 moves down", 1, 24, 3, 5, "\x1f", Ending::Stay, 4, 5},
      {"byte 31 on the bottom row does not scroll", 1, 21, 21, 5, "\x1f", Ending::Stay, 21, 5},
      {"byte 7 does not move", 1, 24, 3, 5, "\x07", Ending::Stay, 3, 5},
      {"two-byte key at column 79", 1, 24, 3, 79, std::string("\0K", 2), Ending::Stay, 3, 81},
      {"two-byte key at column 80 starts a row down", 1, 24, 3, 80, std::string("\0K", 2),
       Ending::Stay, 4, 3},
      {"two-byte key after column 80", 1, 24, 3, 81, std::string("\0K", 2), Ending::Stay, 4, 3},
      {"text longer than the row left starts on the next", 1, 24, 3, 75, "1234567", Ending::Stay, 4,
       8},
      {"text that fits stays on the row", 1, 24, 3, 74, "1234567", Ending::Stay, 3, 81},
      {"text longer than 80 from column 1 wraps", 1, 24, 3, 1, std::string(85, 'z'), Ending::Stay,
       4, 6},
      {"empty text with NewLine after column 80", 1, 24, 3, 81, "", Ending::NewLine, 4, 1},
      {"NextZone from column 1", 1, 24, 3, 1, "01-15-93", Ending::NextZone, 3, 15},
      {"NextZone from column 43", 1, 24, 3, 43, "01-15-93", Ending::NextZone, 3, 57},
      {"NextZone from column 57", 1, 24, 3, 57, "01-15-93", Ending::NextZone, 4, 1},
      {"NextZone after a text ending a zone skips one", 1, 24, 3, 1, std::string(14, 'z'),
       Ending::NextZone, 3, 29},
      {"NextZone with the empty text", 1, 24, 3, 1, "", Ending::NextZone, 3, 15},
      {"NextZone after column 80", 1, 24, 3, 81, "", Ending::NextZone, 4, 1},
      {"NewLine from row 25 lands on the region's bottom", 1, 24, 25, 10, "a", Ending::NewLine, 24,
       1},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // The region is set before the cursor is placed, because MoveCursor checks the row against it
    // and setting a region can send the cursor home.
    screen.SetPrintRegion(c.top, c.bottom);
    Place(screen, c.row, c.column);
    screen.PrintText(c.text, c.ending);
    EXPECT_EQ(screen.Row(), c.want_row);
    EXPECT_EQ(screen.Column(), c.want_column);
  }
}

TEST(ScreenCursor, CursorRowAfterColumn80IsTheRowTheNextGlyphTakes) {
  Screen screen;
  Place(screen, 10, kPendingWrap);
  EXPECT_EQ(screen.CursorRow(), 11);
  EXPECT_EQ(screen.Row(), 10);  // asking moves nothing
  // The next glyph would scroll the region and land on row 24 again, so the answer stays at the
  // bottom row and does not become 25.
  Place(screen, 24, kPendingWrap);
  EXPECT_EQ(screen.CursorRow(), 24);
  screen.SetPrintRegion(1, 21);
  Place(screen, 21, kPendingWrap);
  EXPECT_EQ(screen.CursorRow(), 21);
  // Row 25 lies outside the region, and a glyph that wraps from there goes to the region's bottom
  // row, here 21. At row 20, column 5, no wrap is pending, so the answer is simply the cursor's
  // own row.
  Place(screen, 25, kPendingWrap);
  EXPECT_EQ(screen.CursorRow(), 21);
  Place(screen, 20, 5);
  EXPECT_EQ(screen.CursorRow(), 20);
}

TEST(ScreenScroll, AGlyphAfterRow24Column80ScrollsTheRegionUp) {
  Screen screen;
  FillRows(screen);
  Place(screen, 24, 80);
  // Filling column 80 of the bottom row does not scroll yet. The "2" causes the scroll, which is
  // why "1" is found on row 23 afterwards and "2" on row 24, column 1.
  screen.PrintText("1", Ending::Stay);
  screen.PrintText("2", Ending::Stay);
  EXPECT_EQ(RowLetter(screen, 1), 'B') << Dump(screen);
  EXPECT_EQ(screen.At(23, 80).code, '1');
  EXPECT_EQ(screen.At(24, 1).code, '2');
  EXPECT_EQ(screen.At(24, 2).code, ' ');
  EXPECT_EQ(RowLetter(screen, 25), 'Y');  // row 25 lies outside the region
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 2);
}

TEST(ScreenScroll, ANarrowRegionScrollsOnlyItsOwnRows) {
  Screen screen;
  FillRows(screen);
  screen.SetPrintRegion(1, 21);
  EXPECT_EQ(RowLetter(screen, 1), 'A');  // setting the region changes nothing shown
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);
  screen.SetColour(12, 0);
  Place(screen, 21, 10);
  screen.PrintText("\r", Ending::Stay);
  EXPECT_EQ(RowLetter(screen, 1), 'B') << Dump(screen);
  // 'U' is the letter of row 21, so the region's last row moved up by one and a blank row came in
  // beneath it. Rows 22 to 25 must keep their own letters.
  EXPECT_EQ(RowLetter(screen, 20), 'U');
  EXPECT_EQ(screen.At(21, 40).code, ' ');
  EXPECT_EQ(screen.At(21, 40).foreground, 12);  // the new row takes the current colour
  for (int row = 22; row <= 25; ++row) EXPECT_EQ(RowLetter(screen, row), 'A' + row - 1);
  EXPECT_EQ(screen.Row(), 21);
  EXPECT_EQ(screen.Column(), 1);
}

// What a painter is told of scrolls: the region, how far, the blank's background, and
// change marks that moved with their rows.
TEST(ScreenScroll, ScrollsAreRecordedWithTheirRegionAndMarksMoveWithTheRows) {
  Screen screen;
  FillRows(screen);
  screen.SetPrintRegion(1, 21);
  // Filling the rows marked them as changed. Clean drops those marks, so what is recorded from
  // here on comes from the prints below.
  screen.Clean();
  EXPECT_EQ(screen.Scrolled().count, 0);
  screen.SetColour(12, 3);
  Place(screen, 10, 5);
  screen.PrintText("z", Ending::Stay);  // marks row 10, column 5
  Place(screen, 21, 10);
  screen.PrintText("\r\r", Ending::Stay);
  const ScrollRecord& scrolled = screen.Scrolled();
  EXPECT_EQ(scrolled.top, 1);
  EXPECT_EQ(scrolled.bottom, 21);
  EXPECT_EQ(scrolled.count, 2);
  EXPECT_EQ(scrolled.background, 3);
  for (int row = 1; row <= kRows; ++row) {
    SCOPED_TRACE(row);
    // Two scrolls bring in rows 20 and 21, which count as changed over their full width. The
    // single mark made at row 10 rises with its text to row 8 and stays one cell wide. The rows
    // that merely moved are not marked, since the scroll record already accounts for them.
    const bool came_in = row == 20 || row == 21;
    EXPECT_EQ(screen.RowDirty(row), came_in || row == 8);
    if (came_in) {
      EXPECT_EQ(screen.DirtyFirst(row), 1);
      EXPECT_EQ(screen.DirtyLast(row), kColumns);
    }
  }
  EXPECT_EQ(screen.DirtyFirst(8), 5);
  EXPECT_EQ(screen.DirtyLast(8), 5);
  screen.Clean();
  EXPECT_EQ(screen.Scrolled().count, 0);

  // A scroll of another region in the same frame: the first region's rows count as
  // changed whole and the record is of the second.
  screen.PrintText("\r", Ending::Stay);
  // The record holds one region at a time, so a scroll in 5-24 cannot be added to the one just
  // made in 1-21. Rows 1 to 4 lie outside the new region and have to be marked whole, or their
  // earlier movement would be lost.
  screen.SetPrintRegion(5, 24);
  Place(screen, 24, 1);
  screen.PrintText("\r", Ending::Stay);
  EXPECT_EQ(screen.Scrolled().top, 5);
  EXPECT_EQ(screen.Scrolled().bottom, 24);
  EXPECT_EQ(screen.Scrolled().count, 1);
  for (int row = 1; row <= 4; ++row)
    EXPECT_TRUE(screen.RowDirty(row) && screen.DirtyFirst(row) == 1) << row;
  EXPECT_FALSE(screen.RowDirty(25));

  // Clearing the scrolled rows leaves nothing to scroll; so does marking everything.
  screen.ClearScreen();
  EXPECT_EQ(screen.Scrolled().count, 0);
  Place(screen, 24, 1);
  // The cursor starts on the bottom row, so each of the 20 bytes scrolls once. Twenty is also the
  // height of the region 5-24.
  screen.PrintText(std::string(20, '\r'), Ending::Stay);
  EXPECT_EQ(screen.Scrolled().count, 20);
  screen.MarkAllDirty();
  EXPECT_EQ(screen.Scrolled().count, 0);
}

TEST(ScreenClear, ClearingBlanksTheRegionAndRow25Only) {
  // Byte 12 and ClearScreen must have the same effect, so both go through the same checks.
  for (std::string how : {"ClearScreen", "byte 12"}) {
    SCOPED_TRACE(how);
    Screen screen;
    FillRows(screen);
    screen.SetPrintRegion(1, 21);
    screen.SetColour(12, 1);
    Place(screen, 9, 9);
    if (how == "byte 12") {
      screen.PrintText("\x0c", Ending::Stay);
    } else {
      screen.ClearScreen();
    }
    // Rows 1 and 21 are the region's edges. Row 25 is cleared too although it lies outside, while
    // rows 22 to 24, also outside, keep their letters.
    for (int row : {1, 21, 25}) {
      EXPECT_EQ(screen.At(row, 40).code, ' ');
      EXPECT_EQ(screen.At(row, 40).foreground, 12);
      EXPECT_EQ(screen.At(row, 40).background, 1);
    }
    for (int row = 22; row <= 24; ++row) EXPECT_EQ(RowLetter(screen, row), 'A' + row - 1);
    EXPECT_EQ(screen.Row(), 1);
    EXPECT_EQ(screen.Column(), 1);
  }
}

TEST(ScreenClear, Byte13AfterColumn80LeavesAnEmptyRow) {
  Screen screen;
  Place(screen, 10, 1);
  screen.PrintText(std::string(80, 'q'), Ending::Stay);
  // The 80 letters leave the cursor waiting after column 80 of row 10. The byte wraps to row 11
  // and then advances to row 12, so row 11 stays blank and the "n" is printed below it.
  screen.PrintText("\r", Ending::Stay);
  screen.PrintText("n", Ending::Stay);
  EXPECT_EQ(screen.Text(11, 1, 80), std::string(80, ' '));
  EXPECT_EQ(screen.At(12, 1).code, 'n');
}

TEST(ScreenGlyphs, ControlBytesThatAreNotInTheTableShowAsGlyphs) {
  Screen screen;
  Place(screen, 3, 79);
  // The length is given explicitly because the text begins with a zero byte, at which a plain
  // literal would end. Both bytes are printed as glyphs, one cell each.
  screen.PrintText(std::string("\0K", 2), Ending::Stay);
  EXPECT_EQ(screen.At(3, 79).code, 0);
  EXPECT_EQ(screen.At(3, 80).code, 'K');
  Place(screen, 4, 1);
  screen.PrintText(std::string("\x01\x03\x08\x1a\x1b", 5), Ending::Stay);
  EXPECT_EQ(screen.Text(4, 1, 5), std::string("\x01\x03\x08\x1a\x1b", 5));
  EXPECT_EQ(screen.TakeBells(), 0);
  screen.PrintText("\a\a", Ending::Stay);
  // TakeBells hands over the count and resets it, so the second call gives 0. Without the reset
  // the same bells would be reported again.
  EXPECT_EQ(screen.TakeBells(), 2);
  EXPECT_EQ(screen.TakeBells(), 0);
}

TEST(ScreenGlyphs, Byte9BlanksTheCellsItPasses) {
  Screen screen;
  FillRows(screen);
  Place(screen, 3, 75);
  screen.PrintText("\t", Ending::Stay);
  // The read starts one cell before the tab: the 'C' of row 3 survives in column 74, and the six
  // cells from 75 to 80 are blank.
  EXPECT_EQ(screen.Text(3, 74, 7), "C      ");
}

TEST(ScreenColour, BlinkAndTheBackgroundFold) {
  Screen screen;
  // The foreground 28 is 16 + 12, which means blinking in colour 12. The background 12 is folded
  // by 8 and becomes 4.
  screen.SetColour(28, 12);
  Place(screen, 2, 2);
  screen.PrintText("b", Ending::Stay);
  const Cell& cell = screen.At(2, 2);
  EXPECT_EQ(cell.foreground, 12);
  EXPECT_TRUE(cell.blink);
  EXPECT_EQ(cell.background, 4);
  screen.SetColour(4, 0);
  EXPECT_EQ(screen.At(2, 2).foreground, 12);  // what is shown keeps its colours
}

TEST(ScreenFailures, CallsOutsideTheRangesFailAndChangeNothing) {
  struct Call {
    const char* name;
    void (*call)(Screen&);
  };
  // The row limits depend on the region 1-21 set in the loop below, so row 22 is refused here
  // though the screen has it. The table holds plain function pointers, so its lambdas cannot
  // capture anything.
  const Call calls[] = {
      {"row outside the region", [](Screen& s) { s.MoveCursor(22, 1); }},
      {"row 0", [](Screen& s) { s.MoveCursor(0, 1); }},
      {"column 0", [](Screen& s) { s.MoveCursor(5, 0); }},
      {"column 81", [](Screen& s) { s.MoveCursor(5, 81); }},
      {"foreground 32", [](Screen& s) { s.SetColour(32, 0); }},
      {"background 16", [](Screen& s) { s.SetColour(1, 16); }},
      {"negative colour", [](Screen& s) { s.SetColour(-1, 0); }},
      {"visible 2", [](Screen& s) { s.SetCursor(2); }},
      {"scan line 32", [](Screen& s) { s.SetCursor(std::nullopt, 32); }},
      {"last line alone", [](Screen& s) { s.SetCursor(1, std::nullopt, 5); }},
      {"region upside down", [](Screen& s) { s.SetPrintRegion(10, 9); }},
      {"region past row 25", [](Screen& s) { s.SetPrintRegion(1, 26); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.SetPrintRegion(1, 21);
    // The position and colour are set to recognisable values, so that a call which changed
    // something before failing would be noticed.
    screen.MoveCursor(5, 6);
    screen.SetColour(12, 0);
    try {
      c.call(screen);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Text(), "Illegal function call");
    }
    EXPECT_EQ(screen.Row(), 5);
    EXPECT_EQ(screen.Column(), 6);
    EXPECT_EQ(screen.Foreground(), 12);
    EXPECT_EQ(screen.RegionBottom(), 21);
    // The cursor's look is never set here, so these are a new screen's values. "last line alone"
    // passes a valid visible 1 with a bad shape, so the call must check its arguments before it
    // applies the first of them.
    EXPECT_FALSE(screen.CursorVisible());
    EXPECT_EQ(screen.ShapeFirst(), 7);
  }
}

TEST(ScreenCursorShape, OmittedPartsKeepTheirValues) {
  Screen screen;
  EXPECT_FALSE(screen.CursorVisible());
  // Leaving out the visibility keeps the cursor hidden. Leaving out the last scan line while
  // giving the first makes both equal, so the shape becomes 15-15 and not 15-7.
  screen.SetCursor(std::nullopt, 15);
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.ShapeFirst(), 15);
  EXPECT_EQ(screen.ShapeLast(), 15);
  screen.SetCursor(1, 0, 7);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.ShapeLast(), 7);
  screen.MoveCursor(25, 1);  // row 25 is always allowed
  EXPECT_EQ(screen.Row(), 25);
}

}  // namespace
}  // namespace qy
