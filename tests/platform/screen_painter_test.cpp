// Longer than 500 lines: the painter's transcripts, one table or scene per promise of
// the painter (cells, colours, the cursor, scrolling, the typed-key way), all on the
// recording fixture at the top.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "console/cp437.h"
#include "console/screen.h"
#include "platform/screen_painter.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

// Codes that name themselves, so a test reads exactly what the painter sent.
TerminalCodes ReadableCodes() {
  TerminalCodes codes;
  codes.address = [](int row, int column) {
    return "<" + std::to_string(row) + "," + std::to_string(column) + ">";
  };
  codes.clear_all = "{CLEAR}";
  codes.plain = "{PLAIN}";
  codes.bold_on = "{BOLD}";
  codes.blink_on = "{BLINK}";
  for (int i = 0; i < 16; ++i) codes.foreground[i] = "{F" + std::to_string(i) + "}";
  for (int i = 0; i < 8; ++i) codes.background[i] = "{B" + std::to_string(i) + "}";
  codes.erase_to_end = "{EL}";
  // The short motions are bytes, as on real terminals, so they are cheaper than
  // addressing the cursor.
  codes.left_one = "\b";
  codes.to_first_column = "\r";
  codes.down_one = "\n";
  codes.scroll_region = [](int top, int bottom) {
    return "{CSR" + std::to_string(top) + "," + std::to_string(bottom) + "}";
  };
  codes.scroll_up = "\n";
  codes.scroll_up_by = [](int count) { return "{SU" + std::to_string(count) + "}"; };
  codes.hide = "{HIDE}";
  codes.show = "{SHOW}";
  codes.block_shape = "{BLOCK}";
  codes.underline_shape = "{LINE}";
  for (int code = 0; code < 256; ++code) {
    codes.glyph[code] = code == 0 ? " " : Utf8Of(static_cast<uint8_t>(code));
  }
  return codes;
}

// Paints once (the full first frame) and returns the painter ready for the next.
struct Painted {
  explicit Painted(TerminalCodes codes = ReadableCodes()) : painter(std::move(codes)) {
    screen.SetColour(12, 0);
    screen.ClearScreen();
    first = Next();
  }
  std::string Next() {
    std::string out;
    painter.Paint(screen, out);
    screen.Clean();
    return out;
  }
  Screen screen;
  ScreenPainter painter;
  std::string first;
};

TEST(ScreenPainter, FirstFrameClearsInBlackThenDrawsOnlyWhatIsNotBlank) {
  Painted p;
  EXPECT_EQ(p.first, "{PLAIN}{B0}{CLEAR}<1,1>{HIDE}");
  Painted q;
  q.screen.MoveCursor(3, 5);
  q.screen.PrintText("Hi", Ending::Stay);
  q.painter.Invalidate();
  EXPECT_EQ(q.Next(), "{PLAIN}{B0}{CLEAR}<3,5>{F12}Hi{HIDE}");
  EXPECT_EQ(q.Next(), "") << "nothing changed, nothing sent";
}

TEST(ScreenPainter, TypedKeysInTheNextCellCostOneByteEach) {
  Painted p;
  p.screen.MoveCursor(5, 10);
  p.screen.PrintText("a", Ending::Stay);
  EXPECT_EQ(p.Next(), "<5,10>{F12}a");
  for (char key : std::string("bc d  ef")) {
    SCOPED_TRACE(key);
    p.screen.PrintText(std::string(1, key), Ending::Stay);
    EXPECT_EQ(p.Next(), std::string(1, key));
  }
}

// A space typed over a blank that shows so already is written again as the cursor's
// move, where the pen draws that blank; where it does not, the cursor is addressed.
TEST(ScreenPainter, ASpaceOverABlankIsWrittenOnlyWhereThePenDrawsTheBlank) {
  Painted p;
  p.screen.SetColour(12, 1);
  p.screen.MoveCursor(8, 1);
  p.screen.PrintText("ab", Ending::Stay);
  p.screen.SetColour(12, 0);
  p.screen.MoveCursor(9, 1);
  p.screen.PrintText("z", Ending::Stay);
  p.Next();
  p.screen.PrintText(" ", Ending::Stay);
  EXPECT_EQ(p.Next(), " ") << "a black blank, the pen on black";
  p.screen.SetColour(12, 1);
  p.screen.MoveCursor(8, 3);
  p.screen.PrintText(" ", Ending::Stay);
  p.screen.SetColour(12, 0);
  p.screen.MoveCursor(9, 2);
  p.screen.PrintText("y", Ending::Stay);  // the pen back on black
  p.Next();
  p.screen.SetColour(12, 1);
  p.screen.MoveCursor(8, 3);
  p.Next();
  p.screen.PrintText(" ", Ending::Stay);
  EXPECT_EQ(p.Next(), "<8,4>") << "a blue blank, the pen on black";
}

TEST(ScreenPainter, CursorMovesTakeTheCheapestForm) {
  Painted p;
  p.screen.MoveCursor(5, 10);
  p.screen.PrintText("abc", Ending::Stay);
  p.Next();
  struct Step {
    const char* name;
    int row;
    int column;
    const char* expected;
  };
  const Step kSteps[] = {
      {"one left (the writer's Backspace)", 5, 12, "\b"},
      {"to column 1 of the same row", 5, 1, "\r"},
      {"a cell far off", 9, 40, "<9,40>"},
      {"to column 1 of the next row", 10, 1, "\r\n"},
      {"where it already is", 10, 1, ""},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    p.screen.MoveCursor(step.row, step.column);
    EXPECT_EQ(p.Next(), step.expected);
  }
  // Two cells to the right over cells that the pen draws as they are: written again.
  p.screen.MoveCursor(5, 10);
  p.Next();
  p.screen.MoveCursor(5, 12);
  EXPECT_EQ(p.Next(), "ab");
}

TEST(ScreenPainter, OnlyChangedCellsAreSent) {
  Painted p;
  p.screen.MoveCursor(2, 1);
  p.screen.PrintText("Hello world", Ending::Stay);
  p.Next();
  p.screen.MoveCursor(2, 1);
  p.screen.PrintText("Hello there", Ending::Stay);
  p.screen.MoveCursor(20, 1);
  EXPECT_EQ(p.Next(), "<2,7>there<20,1>");
}

TEST(ScreenPainter, AfterColumn80OnlyACarriageReturnOrAnAddressMovesTheCursor) {
  Painted p;
  p.screen.MoveCursor(4, 79);
  p.screen.PrintText("xy", Ending::Stay);  // y lands in column 80: pending wrap
  EXPECT_EQ(p.Next(), "<4,79>{F12}xy") << "the terminal's cursor shows in column 80 already";
  p.screen.PrintText("z", Ending::Stay);
  EXPECT_EQ(p.Next(), "\r\nz");

  // The writer's Backspace from the pending-wrap state blanks column 80: addressed,
  // never a step left, which terminals take differently while a wrap waits.
  p.screen.MoveCursor(6, 80);
  p.screen.PrintText("w", Ending::Stay);
  EXPECT_EQ(p.Next(), "<6,80>w");
  const std::string back(1, 29);
  p.screen.PrintText(back, Ending::Stay);
  p.screen.PrintText(" ", Ending::Stay);
  p.screen.PrintText(back, Ending::Stay);
  EXPECT_EQ(p.Next(), "<6,80> ");
  p.screen.MoveCursor(6, 1);
  EXPECT_EQ(p.Next(), "\r");

  // A terminal that wraps at once has moved on after column 80: the place is set again.
  TerminalCodes codes = ReadableCodes();
  codes.wraps_at_once = true;
  Painted q(codes);
  q.screen.MoveCursor(4, 79);
  q.screen.PrintText("xy", Ending::Stay);
  EXPECT_EQ(q.Next(), "<4,79>{F12}xy<4,80>");
}

TEST(ScreenPainter, ColoursAndBlinkChangeOnlyWhenNeeded) {
  Painted p;
  p.screen.MoveCursor(1, 1);
  p.screen.SetColour(3, 0);
  p.screen.PrintText("ab", Ending::Stay);
  p.screen.SetColour(27, 0);  // 11, blinking
  p.screen.PrintText("c", Ending::Stay);
  p.screen.SetColour(4, 0);
  p.screen.PrintText("d", Ending::Stay);
  p.screen.SetColour(4, 9);  // background folds to 1
  p.screen.PrintText("e", Ending::Stay);
  EXPECT_EQ(p.Next(), "{F3}ab{BLINK}{F11}c{PLAIN}{F4}{B0}d{B1}e");
}

TEST(ScreenPainter, BlanksNeedOnlyTheirBackground) {
  Painted p;
  p.screen.MoveCursor(1, 1);
  p.screen.PrintText("a", Ending::Stay);
  p.screen.SetColour(3, 0);
  p.screen.PrintText(" b", Ending::Stay);
  // The blank between is written again rather than addressing column 3.
  EXPECT_EQ(p.Next(), "{F12}a {F3}b");
  p.screen.MoveCursor(1, 5);
  p.screen.SetColour(4, 0);
  p.screen.PrintText("   ", Ending::Stay);  // the same blanks in another colour
  p.screen.MoveCursor(1, 1);
  EXPECT_EQ(p.Next(), "\r");
}

TEST(ScreenPainter, ClearingARowErasesItToTheEnd) {
  Painted p;
  p.screen.MoveCursor(7, 1);
  p.screen.PrintText(std::string(60, 'x'), Ending::Stay);
  p.Next();
  p.screen.MoveCursor(7, 11);
  p.screen.PrintText(std::string(70, ' '), Ending::Stay);
  p.screen.MoveCursor(7, 11);
  EXPECT_EQ(p.Next(), "<7,11>{EL}");
  // Without an erase that keeps the background, the blanks are written.
  TerminalCodes codes = ReadableCodes();
  codes.erase_to_end.clear();
  Painted q(codes);
  EXPECT_EQ(q.first.substr(0, 14), "{PLAIN}{CLEAR}");
  q.screen.MoveCursor(7, 1);
  q.screen.PrintText("xyz", Ending::Stay);
  q.Next();
  q.screen.MoveCursor(7, 1);
  q.screen.PrintText("   ", Ending::Stay);
  q.screen.MoveCursor(7, 1);
  EXPECT_EQ(q.Next(), "\r   \r");
}

TEST(ScreenPainter, EightColourTerminalsShowBrightColoursBold) {
  TerminalCodes codes = ReadableCodes();
  codes.bright_is_bold = true;
  Painted p(codes);
  p.screen.MoveCursor(1, 1);
  p.screen.SetColour(12, 0);
  p.screen.PrintText("a", Ending::Stay);
  p.screen.SetColour(4, 0);
  p.screen.PrintText("b", Ending::Stay);
  EXPECT_EQ(p.Next(), "{BOLD}{F12}a{PLAIN}{F4}{B0}b");
}

TEST(ScreenPainter, CursorVisibilityAndShape) {
  Painted p;
  p.screen.SetCursor(std::nullopt, 15);  // the shape is only recorded while hidden
  EXPECT_EQ(p.Next(), "");
  p.screen.SetCursor(1, 0, 7);
  EXPECT_EQ(p.Next(), "{SHOW}{BLOCK}");
  p.screen.SetCursor(std::nullopt, 15);
  EXPECT_EQ(p.Next(), "{LINE}");
  p.screen.SetCursor(std::nullopt, 15);
  EXPECT_EQ(p.Next(), "");
  EXPECT_TRUE(p.painter.ShapeSent());
  Painted q;
  EXPECT_FALSE(q.painter.ShapeSent());
}

TEST(ScreenPainter, LineDrawingSetIsEnteredAndLeft) {
  TerminalCodes codes = ReadableCodes();
  codes.line_set_on = "{ACS}";
  codes.line_set_off = "{ASCII}";
  codes.glyph[196] = "q";
  codes.in_line_set[196] = true;
  Painted p(codes);
  p.screen.MoveCursor(1, 1);
  p.screen.PrintText(Cp437FromUtf8("a──b"), Ending::Stay);
  EXPECT_EQ(p.Next(), "{F12}a{ACS}qq{ASCII}b");
}

TEST(ScreenPainter, BottomRightCornerOnATerminalThatWrapsAtOnce) {
  TerminalCodes codes = ReadableCodes();
  codes.wraps_at_once = true;
  Painted p(codes);
  p.screen.MoveCursor(25, 79);
  p.screen.PrintText("ab", Ending::Stay);
  EXPECT_EQ(p.Next(), "<25,79>{F12}a") << "no glyph in the corner: it would scroll";
  codes.wrap_off = "{NOWRAP}";
  codes.wrap_on = "{WRAP}";
  Painted q(codes);
  q.screen.MoveCursor(25, 79);
  q.screen.PrintText("ab", Ending::Stay);
  EXPECT_EQ(q.Next(), "<25,79>{F12}a{NOWRAP}b{WRAP}<25,80>");
}

TEST(ScreenPainter, InvalidateRedrawsEveryCell) {
  Painted p;
  p.screen.MoveCursor(12, 33);
  p.screen.PrintText(texts::kFileSaved, Ending::Stay);
  p.Next();
  p.painter.Invalidate();
  EXPECT_EQ(p.Next(), "{PLAIN}{B0}{CLEAR}<12,33>{F12}File saved.{HIDE}");
}

// The writer's text area: rows 1 to 21 full of typed lines, rows 22 to 25 standing.
struct Writer : Painted {
  explicit Writer(TerminalCodes codes = ReadableCodes()) : Painted(std::move(codes)) {
    screen.MoveCursor(22, 23);
    screen.PrintText("Enter Text Now", Ending::Stay);
    screen.SetPrintRegion(1, 21);
    for (int row = 1; row <= 21; ++row) {
      screen.MoveCursor(row, 1);
      screen.PrintText(Line(row), Ending::Stay);
    }
    Next();
  }
  static std::string Line(int n) {
    return "line " + std::to_string(n) + std::string(50, static_cast<char>('a' + n % 26));
  }
};

TEST(ScreenPainter, AnEnterOnTheLastRowScrollsTheTerminalsRegion) {
  Writer p;
  p.screen.PrintText("\r", Ending::Stay);
  // The region is set once (the cursor may have gone home), the cursor put on its
  // bottom row, one index; the new row is blank in the pen's black already.
  EXPECT_EQ(p.Next(), "{CSR1,21}<21,1>\n");
  p.screen.PrintText("xy", Ending::Stay);
  EXPECT_EQ(p.Next(), "xy");
  p.screen.PrintText("\r", Ending::Stay);
  EXPECT_EQ(p.Next(), "\n\r") << "later Enters cost what one on an upper row costs";
  // The shadow moved with the rows: a cell changed in a moved row costs that cell.
  p.screen.MoveCursor(5, 1);
  p.screen.PrintText("L", Ending::Stay);
  p.screen.MoveCursor(21, 1);
  EXPECT_EQ(p.Next(), "<5,1>L<21,1>");
  EXPECT_EQ(Writer::Line(7).substr(1), p.screen.Text(5, 2, 55)) << "rows moved up by two";
  // Two Enters in one frame: two indexes, or the count form where that is shorter.
  p.screen.PrintText("\r\r", Ending::Stay);
  EXPECT_EQ(p.Next(), "\n\n");
  TerminalCodes codes = ReadableCodes();
  codes.scroll_up = "{IND}";
  Writer q(codes);
  q.screen.PrintText("\r\r\r", Ending::Stay);
  EXPECT_EQ(q.Next(), "{CSR1,21}<21,1>{SU3}");
}

TEST(ScreenPainter, ScrolledInRowsTakeTheModelsBlankOrArePainted) {
  // Where erasing uses the background, the pen takes the blank's before the index.
  Writer p;
  p.screen.SetColour(12, 1);
  p.screen.PrintText("\r", Ending::Stay);
  EXPECT_EQ(p.Next(), "{CSR1,21}{B1}<21,1>\n");
  // Elsewhere the new row shows the terminal's default background: it is painted.
  TerminalCodes codes = ReadableCodes();
  codes.erase_to_end.clear();
  Writer q(codes);
  q.screen.PrintText("\r", Ending::Stay);
  EXPECT_EQ(q.Next(), "{CSR1,21}<21,1>\n" + std::string(80, ' ') + "\r");
}

TEST(ScreenPainter, WithoutAScrollRegionTheRowsArePaintedAgain) {
  TerminalCodes codes = ReadableCodes();
  codes.scroll_region = nullptr;
  Writer p(codes);
  p.screen.PrintText("\r", Ending::Stay);
  const std::string out = p.Next();
  EXPECT_EQ(out.find("{CSR"), std::string::npos);
  EXPECT_NE(out.find("2" + std::string(50, 'a' + 2)), std::string::npos)
      << "row 1 now shows line 2";
  EXPECT_EQ(out.substr(0, 6), "<1,6>2") << "only the cells that differ";
}

TEST(ScreenPainter, ALineFeedNeverMovesTheCursorFromTheRegionsBottomRow) {
  Writer p;
  p.screen.PrintText("\r", Ending::Stay);
  p.Next();
  p.screen.SetPrintRegion(1, 24);
  p.screen.MoveCursor(21, 1);
  p.Next();
  p.screen.MoveCursor(22, 1);
  EXPECT_EQ(p.Next(), "<22,1>") << "a line feed from row 21 would scroll rows 1 to 21";
  p.screen.MoveCursor(20, 1);
  p.Next();
  p.screen.MoveCursor(21, 1);
  EXPECT_EQ(p.Next(), "\r\n");
  // After Invalidate the region is not known: set again at the next scroll.
  p.painter.Invalidate();
  p.Next();
  p.screen.SetPrintRegion(1, 21);
  p.screen.MoveCursor(21, 1);
  p.screen.PrintText("\r", Ending::Stay);
  EXPECT_EQ(p.Next().substr(0, 9), "{CSR1,21}");
}

TEST(ScreenPainter, TheScrollRegionIsHandedBackWithTheCursorInPlace) {
  Writer p;
  std::string out;
  p.painter.ReleaseScrollRegion(30, out);
  EXPECT_EQ(out, "") << "never set";
  p.screen.PrintText("\rab", Ending::Stay);
  p.Next();
  p.painter.ReleaseScrollRegion(30, out);
  EXPECT_EQ(out, "{CSR1,30}<21,3>");
  out.clear();
  p.painter.ReleaseScrollRegion(30, out);
  EXPECT_EQ(out, "");
}

TEST(ScreenPainter, ClearingRowsOfTextForAFrameErasesThemOnce) {
  Writer p;
  p.screen.SetPrintRegion(1, 24);
  p.screen.ClearScreen();
  p.screen.MoveCursor(12, 1);
  p.screen.PrintText("*", Ending::Stay);
  p.screen.MoveCursor(12, 33);
  p.screen.PrintText(texts::kFileSaved, Ending::Stay);
  p.screen.MoveCursor(12, 80);
  p.screen.PrintText("*", Ending::Stay);
  p.screen.MoveCursor(13, 1);
  const std::string out = p.Next();
  // Row 12: the first cell, an erase, the text, the last cell.
  EXPECT_NE(out.find("\r\n*{EL}<12,33>File saved.<12,80>*\r\n{EL}\r\n"), std::string::npos) << out;
  EXPECT_LT(out.size(), 24u * 20) << out;
}

// Where the address is no decimal form (numbers sent as characters, or padded with
// zeros), each cell's address is made by the terminal's own code; a form with its
// numbers in the other order and counted from 0 is written by the painter.
TEST(ScreenPainter, AddressesOfEveryKindAreSentAsTheTerminalsCodeMakesThem) {
  const std::function<std::string(int, int)> kAddresses[] = {
      [](int row, int column) {
        return "\x1bY" + std::string(1, static_cast<char>(31 + row)) +
               std::string(1, static_cast<char>(31 + column));
      },
      [](int row, int column) {
        char text[16];
        std::snprintf(text, sizeof text, "<%02d,%02d>", row, column);
        return std::string(text);
      },
      [](int row, int column) {
        return "[" + std::to_string(column - 1) + "c" + std::to_string(row - 1) + "Y";
      },
  };
  for (const auto& address : kAddresses) {
    TerminalCodes codes = ReadableCodes();
    codes.address = address;
    Painted p(codes);
    SCOPED_TRACE(address(1, 1));
    EXPECT_EQ(p.first, "{PLAIN}{B0}{CLEAR}" + address(1, 1) + "{HIDE}");
    for (const auto& [row, column] : {std::pair{3, 7}, {12, 80}, {25, 1}, {9, 10}, {25, 80}}) {
      p.screen.MoveCursor(row, column);
      EXPECT_EQ(p.Next(), address(row, column));
    }
  }
}

// The form of a terminfo string, read without running it; numbers count from 1 and
// terminfo's from 0. Anything but plain text around the numbers has no form.
TEST(DecimalForm, IsReadFromPlainTerminfoStrings) {
  struct Case {
    const char* format;
    int numbers;
    const char* at_25_80;  // nullptr: no form
  };
  const Case kCases[] = {
      {"\x1b[%i%p1%d;%p2%dH", 2, "\x1b[25;80H"},
      {"\x1b[%p1%d;%p2%dH", 2, "\x1b[24;79H"},
      {"\x1b&a%p2%dc%p1%dY", 2, "\x1b&a79c24Y"},
      {"%i%p2%d%%%p1%d", 2, "80%25"},
      {"\x1b[%i%p1%dG", 1, "\x1b[25G"},
      {"\x1b[%i%p1%d;%p2%dH$<5>", 2, nullptr},
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", 2, nullptr},
      {"\x1b[%i%p1%02d;%p2%02dH", 2, nullptr},
      {"\x1b[%p1%d;%p1%dH", 2, nullptr},
      {"\x1b[%i%p1%dH", 2, nullptr},
      {"\x1b[%p2%dG", 1, nullptr},
      {"", 2, nullptr},
  };
  for (const Case& c : kCases) {
    const DecimalForm form = DecimalForm::FromTerminfo(c.format, c.numbers);
    SCOPED_TRACE(c.format);
    if (c.at_25_80 == nullptr) {
      EXPECT_EQ(form.numbers, 0);
    } else {
      ASSERT_EQ(form.numbers, c.numbers);
      EXPECT_EQ(form.Make(25, 80), c.at_25_80);
    }
  }
}

// A terminfo string that does not say what the control makes is not trusted: what is
// sent is what the control makes.
TEST(ScreenPainter, AnAddressFormatTheControlDisagreesWithIsNotUsed) {
  TerminalCodes codes = ReadableCodes();
  codes.address_format = "<%i%p1%d,%p2%d>";  // the control's own form: always taken
  Painted agreeing(codes);
  agreeing.screen.MoveCursor(12, 40);
  EXPECT_EQ(agreeing.Next(), "<12,40>");
  codes.address_format = "[%p1%d;%p2%dH";
  Painted disagreeing(codes);
  disagreeing.screen.MoveCursor(12, 40);
  EXPECT_EQ(disagreeing.Next(), "<12,40>");
}

// A first frame of every cell in a colour of its own: many times what a Paint holds at
// first.
TEST(ScreenPainter, ALargeFrameIsSentWhole) {
  Painted p;
  std::string want = "{PLAIN}{B0}{CLEAR}<1,1>";
  for (int row = 1; row <= kRows; ++row) {
    if (row > 1) want += "\r\n";
    for (int column = 1; column <= kColumns; ++column) {
      const int colour = 1 + (row + column) % 15;
      p.screen.MoveCursor(row, column);
      p.screen.SetColour(colour, 0);
      p.screen.PrintText(std::string(1, static_cast<char>('a' + column % 26)), Ending::Stay);
      want += "{F" + std::to_string(colour) + "}" +
              std::string(1, static_cast<char>('a' + column % 26));
    }
  }
  p.screen.MoveCursor(1, 1);
  want += "<1,1>{HIDE}";
  p.painter.Invalidate();
  EXPECT_EQ(p.Next(), want);
}

}  // namespace
}  // namespace qy
