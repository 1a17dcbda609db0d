// What the painter sends to one terminal, as ready strings: read once at start from the
// terminal's profile (platform/terminal_profile.h, the glyphs from
// platform/glyph_tables.h) and handed to the painter (platform/screen_painter.h), so that
// drawing a changed cell costs no terminfo work. DecimalForm finds the shape of a control
// that is text around numbers, so that the painter can write it itself.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace qy {

// What the painter sends to one terminal.
struct TerminalCodes {
  // Cursor addressing for a cell (1-based), made when the cell is first addressed.
  std::function<std::string(int row, int column)> address;
  std::string clear_all;  // clears the terminal; the cursor goes home
  std::string plain;      // every attribute off, the line-drawing set too
  std::string bold_on;
  std::string blink_on;
  std::array<std::string, 16> foreground;  // by DOS colour number
  std::array<std::string, 8> background;
  bool bright_is_bold = false;  // 8 colours: foregrounds 8 to 15 are shown bold
  std::string erase_to_end;     // erases to the row's end in the current background;
                                // empty where erasing does not use the background
  // Scrolling: the scroll region (rows 1-based; many terminals home the cursor when it
  // is set), and one row up from the region's bottom row, or `count` rows up. Empty
  // where the terminal lacks them.
  std::function<std::string(int top, int bottom)> scroll_region;
  std::string scroll_up;
  std::function<std::string(int count)> scroll_up_by;
  std::string left_one;  // one column left
  // The cursor to a column of its row (1-based), made when first used; empty where
  // the terminal has no such control.
  std::function<std::string(int column)> column_code;
  // The terminfo strings `address` and `column_code` run (empty where not known): where
  // one is plain text around %p1%d (and %p2%d), with %i or not, the painter reads its
  // form from it instead of trying it on many numbers.
  std::string address_format;
  std::string column_format;
  std::string to_first_column;  // column 1 of the same row
  std::string down_one;         // one row down (never used on the bottom row)
  std::string hide;             // the cursor
  std::string show;
  std::string block_shape;  // empty: the terminal has no cursor shapes
  std::string underline_shape;
  bool wraps_at_once = false;  // a glyph in the last column moves the cursor on at
                               // once, so one in the bottom right corner would scroll
  std::string wrap_off;
  std::string wrap_on;
  std::string line_set_on;  // the line-drawing character set
  std::string line_set_off;
  std::array<std::string, 256> glyph;   // what each code is sent as
  std::array<bool, 256> in_line_set{};  // sent inside the line-drawing set

  const std::string& MoveTo(int row, int column) const {
    // The cache is made on first use: where the painter writes addresses itself it is
    // never needed, and its 2000 strings would be 64 KB of memory written at start.
    if (move_to_.empty()) [[unlikely]]
      move_to_.resize(kRows * kColumns);
    std::string& made = move_to_[static_cast<size_t>(row - 1) * kColumns + (column - 1)];
    if (made.empty()) made = address(row, column);
    return made;
  }
  const std::string& ToColumn(int column) const {
    std::string& made = to_column_[static_cast<size_t>(column - 1)];
    if (made.empty()) made = column_code(column);
    return made;
  }

 private:
  mutable std::vector<std::string> move_to_;
  mutable std::array<std::string, kColumns> to_column_;
};

// A control that is fixed text around one or two decimal numbers, as most terminals'
// cursor addressing is ("\x1b[" row ";" column "H"). It is found by comparing what a
// terminal's own code makes for many numbers with that pattern, so that the painter
// can write the control itself instead of asking terminfo for every cell.
struct DecimalForm {
  // The form `make` follows for every sample of numbers from 1 to `most_first` (and to
  // `most_second`, with two numbers; one number: `make`'s second argument is 0); one
  // with `numbers` 0 where it follows none.
  static DecimalForm Find(const std::function<std::string(int, int)>& make, int numbers,
                          int most_first, int most_second);
  // The form of a terminfo string run with each number less one (numbers count from 1,
  // terminfo's from 0): fixed text around %p1%d, and %p2%d with two numbers, in either
  // order, after %i or not; %% stands for %. One with `numbers` 0 for any other string
  // (padding, other operations).
  static DecimalForm FromTerminfo(std::string_view format, int numbers);
  std::string Make(int first, int second = 0) const;

  int numbers = 0;                  // 0: no form found
  bool swapped = false;             // the second number is written first
  std::array<int, 2> add{};         // added to each number, in the order written
  std::array<std::string, 3> text;  // before the first number, between, after the last
};

}  // namespace qy
