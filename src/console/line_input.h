// The program's one input of a typed line: "? " at the cursor, then the line is typed
// and edited with the usual editing keys until Enter, and one value is taken from it.
//
// The line continues at column 1 of the next row past column 80 and scrolls at the
// bottom of the print region as printed text does. Ctrl-C ends the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace qy {

// Prints "? " and lets the user type a line; returns its value. A line that holds more
// than one value gets "Redo from start" below it and a fresh "? ".
std::string ReadLine(Console& console);

// The value of a finished line: leading blanks skipped; a value that opens with a
// double quote runs to the next one (or to the end of the line) and is kept exactly,
// and only blanks may follow its closing quote; any other value loses its trailing
// blanks and may hold no comma. Nothing when the line breaks those rules.
std::optional<std::string> LineValue(std::string_view line);

// The cursor visibility and shape that SetCursor last set: the editor shows a cursor of
// its own and puts these back when the line is done.
struct CursorLook {
  bool visible = false;
  int first = 7;
  int last = 7;
};
CursorLook CurrentCursorLook(const Console& console);

// One line being typed: the text, the cursor's index in it and the insert mode, shown
// on the console from where "? " left the cursor.
class LineEditor {
 public:
  static constexpr size_t kMaxLength = 255;

  enum class Step { Editing, Entered };

  // Prints "? " and shows the empty line's cursor; `caller` is the look to show in
  // overwrite mode (and to put back at Ctrl-C).
  LineEditor(Console& console, CursorLook caller);

  // Takes one key as PollKey delivers it. Enter moves the cursor to column 1 of the
  // row below the cursor's and answers Entered. Ctrl-C ends the program.
  Step Take(std::string_view key);

  const std::string& line() const { return line_; }
  size_t cursor() const { return cursor_; }
  bool inserting() const { return insert_; }

 private:
  struct Place {
    int row;
    int column;
  };
  void Refuse();
  Place CellOf(size_t index) const;
  void Scroll(int rows);
  void KeepOnScreen(size_t index);
  // Prints `text` over the cells from `index` on, wrapping at column 80 exactly as the
  // line does, and follows any scrolling it caused.
  void PrintFrom(size_t index, std::string_view text, Ending ending);
  // Shows the line from `from` to its end over a line that was `old_length` long.
  void Redraw(size_t from, size_t old_length);
  void ShowCursor();
  void Put(char glyph);
  void PutTab();
  void Break();

  Console& console_;
  CursorLook caller_;
  std::string line_;
  size_t cursor_ = 0;
  bool insert_ = false;
  // The cell of index 0. Cells are counted on from it row by row; one that would lie
  // below the region's bottom is brought up by scrolling before anything is put there.
  int start_row_ = 1;
  int start_column_ = 1;
};

}  // namespace qy
