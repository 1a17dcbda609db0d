// The screen model: 25 rows of 80 cells, the cursor, the print region, the colour pair
// and the cursor shape, with every rule of printing. It is a plain value that knows
// nothing of terminals; the terminal layer shows it, tests read it cell by cell.
//
// Rows and columns are 1-based as the screens are written. After a glyph lands in
// column 80 the cursor waits in column 81 (the pending-wrap state); the move to the
// next row happens only when something more is printed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qy {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kPendingWrap = 81;
// Rows 0-24 in order: where a ring of rows starts.
inline constexpr std::array<uint8_t, kRows> kRowsInOrder = [] {
  std::array<uint8_t, kRows> rows{};
  for (int row = 0; row < kRows; ++row) rows[row] = static_cast<uint8_t>(row);
  return rows;
}();

struct Cell {
  uint8_t code = 32;
  uint8_t foreground = 7;  // 0-15 as shown
  uint8_t background = 0;  // 0-7 as shown
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

enum class Ending { NewLine, Stay, NextZone };

// The scrolls of one region since the last Clean(): rows top to bottom moved up
// `count` rows, and the rows that came in at the bottom were blanked in `background`.
// Change marks are of the rows after the move, so a painter that moves what the
// terminal shows the same way needs to bring up to date only the marked cells.
struct ScrollRecord {
  int top = 0;
  int bottom = 0;
  int count = 0;  // 0: no scroll
  int background = 0;
};

class Screen {
 public:
  Screen();

  // Console operations. Arguments outside their ranges throw Failure("Illegal
  // function call") and change nothing.
  // MoveCursor and SetCursor are inline: called with constants, their checks fold away.
  void MoveCursor(std::optional<int> row, std::optional<int> column) {
    if (row && !((*row >= top_ && *row <= bottom_) || *row == kRows)) IllegalCall();
    if (column && (*column < 1 || *column > kColumns)) IllegalCall();
    if (row) row_ = *row;
    if (column) column_ = *column;
  }
  void SetCursor(std::optional<int> visible, std::optional<int> first = std::nullopt,
                 std::optional<int> last = std::nullopt) {
    if (visible && *visible != 0 && *visible != 1) IllegalCall();
    if (first && (*first < 0 || *first > 31)) IllegalCall();
    if (last && (*last < 0 || *last > 31)) IllegalCall();
    if (last && !first) IllegalCall();
    if (visible) visible_ = *visible == 1;
    if (first) {
      shape_first_ = *first;
      shape_last_ = last ? *last : *first;
    }
  }
  void SetColour(int foreground, int background);
  void ClearScreen();
  void PrintText(std::string_view text, Ending ending);
  void SetPrintRegion(int top, int bottom);
  int CursorRow() const;

  // Bells that printed byte 7s have asked for since the last call; the console rings them.
  int TakeBells() {
    const int bells = bells_;
    bells_ = 0;
    return bells;
  }

  // Reading the model.
  const Cell& At(int row, int column) const { return Line(row)[column - 1]; }
  // `length` codes of a row from `column` as raw bytes (code page 437).
  std::string Text(int row, int column, int length) const;
  int Row() const { return row_; }
  int Column() const { return column_; }  // 81: pending wrap
  int RegionTop() const { return top_; }
  int RegionBottom() const { return bottom_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  bool CursorVisible() const { return visible_; }
  int ShapeFirst() const { return shape_first_; }
  int ShapeLast() const { return shape_last_; }

  // Change tracking for the terminal: which rows changed since the last Clean(), and
  // in a changed row the columns from DirtyFirst to DirtyLast that may have (a typed
  // key changes one cell).
  bool RowDirty(int row) const { return (dirty_ >> (row - 1)) & 1u; }
  // The changed rows as bits, row 1 the lowest.
  uint32_t DirtyRows() const { return dirty_; }
  int DirtyFirst(int row) const { return dirty_first_[row - 1]; }
  int DirtyLast(int row) const { return dirty_last_[row - 1]; }
  bool AnyDirty() const { return dirty_ != 0; }
  const ScrollRecord& Scrolled() const { return scrolled_; }
  void Clean() {
    dirty_ = 0;
    scrolled_.count = 0;
  }
  void MarkAllDirty() {
    for (int row = 1; row <= kRows; ++row) MarkDirty(row);
    scrolled_.count = 0;
  }

 private:
  [[noreturn]] static void IllegalCall();
  size_t PrintRun(std::string_view text);
  [[gnu::noinline]] void PrintFitting(std::string_view text, Ending ending);
  [[gnu::noinline]] void PrintLonger(std::string_view text, Ending ending);
  [[gnu::noinline]] void PrintRest(std::string_view text, Ending ending);
  void PrintByte(uint8_t byte);
  void PrintGlyph(uint8_t code);
  void LineAdvance();
  void ScrollRegion();
  void BlankRow(int row);
  void Blank();
  void MarkDirty(int row) { MarkDirty(row, 1, kColumns); }
  void MarkDirty(int row, int first, int last) {
    const uint32_t bit = 1u << (row - 1);
    if (!(dirty_ & bit)) {
      dirty_ |= bit;
      dirty_first_[row - 1] = static_cast<uint8_t>(first);
      dirty_last_[row - 1] = static_cast<uint8_t>(last);
      return;
    }
    if (first < dirty_first_[row - 1]) dirty_first_[row - 1] = static_cast<uint8_t>(first);
    if (last > dirty_last_[row - 1]) dirty_last_[row - 1] = static_cast<uint8_t>(last);
  }
  Cell CurrentBlank() const;
  // The cells of a row (1-25), wherever the ring has put it.
  std::array<Cell, kColumns>& Line(int row) { return cells_[line_[row - 1]]; }
  const std::array<Cell, kColumns>& Line(int row) const { return cells_[line_[row - 1]]; }

  // The rows are a ring: line_ says which of cells_ holds each row, so a scroll turns
  // the region's numbers instead of moving its cells.
  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  std::array<uint8_t, kRows> line_ = kRowsInOrder;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  int top_ = 1;
  int bottom_ = 24;
  bool visible_ = false;
  int shape_first_ = 7;
  int shape_last_ = 7;
  int bells_ = 0;
  uint32_t dirty_ = 0;
  std::array<uint8_t, kRows> dirty_first_{};
  std::array<uint8_t, kRows> dirty_last_{};
  ScrollRecord scrolled_;
};

}  // namespace qy
