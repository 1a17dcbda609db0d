#include "console/screen.h"

#include "console/failure.h"

namespace qy {

namespace {

[[noreturn]] void IllegalCall() { throw Failure("Illegal function call"); }

}  // namespace

Screen::Screen() { MarkAllDirty(); }

// Functions marked hot are on the path from a typed key to its echo: the compiler
// keeps them together, so that path touches few pages of code.
[[gnu::hot]] Cell Screen::CurrentBlank() const {
  Cell cell;
  cell.code = 32;
  cell.foreground = static_cast<uint8_t>(foreground_ & 15);
  cell.background = static_cast<uint8_t>(background_ & 7);
  cell.blink = foreground_ >= 16;
  return cell;
}

void Screen::MoveCursor(std::optional<int> row, std::optional<int> column) {
  if (row && !((*row >= top_ && *row <= bottom_) || *row == kRows)) IllegalCall();
  if (column && (*column < 1 || *column > kColumns)) IllegalCall();
  if (row) row_ = *row;
  if (column) column_ = *column;
}

[[gnu::hot]] void Screen::SetCursor(std::optional<int> visible, std::optional<int> first,
                       std::optional<int> last) {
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

void Screen::SetColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) IllegalCall();
  foreground_ = foreground;
  background_ = background;
}

void Screen::BlankRow(int row) {
  cells_[row - 1].fill(CurrentBlank());
  MarkDirty(row);
}

// Blanks the region's rows and row 25 and homes the cursor to the region's top row.
// Rows between the region's bottom and row 25 keep what they show.
void Screen::Blank() {
  // A scroll of rows that are all blanked now need not be shown.
  if (scrolled_.count > 0 && scrolled_.top >= top_ && scrolled_.bottom <= bottom_) scrolled_.count = 0;
  for (int row = top_; row <= bottom_; ++row) BlankRow(row);
  if (bottom_ < kRows) BlankRow(kRows);
  row_ = top_;
  column_ = 1;
}

void Screen::ClearScreen() { Blank(); }

void Screen::SetPrintRegion(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) IllegalCall();
  top_ = top;
  bottom_ = bottom;
  row_ = top_;
  column_ = 1;
}

int Screen::CursorRow() const {
  if (column_ != kPendingWrap) return row_;
  if (row_ == bottom_ || row_ == kRows) return bottom_;
  return row_ + 1;
}

[[gnu::hot]] int Screen::TakeBells() {
  int bells = bells_;
  bells_ = 0;
  return bells;
}

// The rows move up with their change marks, and the move is recorded. Before a scroll
// of another region than the one recorded, the recorded rows count as changed whole
// and the record is of the new region only.
void Screen::ScrollRegion() {
  if (scrolled_.count > 0 && (scrolled_.top != top_ || scrolled_.bottom != bottom_)) {
    for (int row = scrolled_.top; row <= scrolled_.bottom; ++row) MarkDirty(row);
    scrolled_.count = 0;
  }
  for (int row = top_; row < bottom_; ++row) {
    cells_[row - 1] = cells_[row];
    const uint32_t below = 1u << row;
    const uint32_t here = 1u << (row - 1);
    dirty_ = (dirty_ & ~here) | ((dirty_ & below) >> 1);
    dirty_first_[row - 1] = dirty_first_[row];
    dirty_last_[row - 1] = dirty_last_[row];
  }
  dirty_ &= ~(1u << (bottom_ - 1));
  BlankRow(bottom_);
  scrolled_.top = top_;
  scrolled_.bottom = bottom_;
  ++scrolled_.count;
  scrolled_.background = background_ & 7;
}

// The one move to the next row: scrolls the region from its bottom row, and from row
// 25 below it lands on the region's bottom row.
void Screen::LineAdvance() {
  if (row_ == bottom_ || row_ == kRows) {
    ScrollRegion();
    row_ = bottom_;
  } else {
    ++row_;
  }
  column_ = 1;
}

[[gnu::hot]] void Screen::PrintGlyph(uint8_t code) {
  if (column_ == kPendingWrap) LineAdvance();
  Cell cell = CurrentBlank();
  cell.code = code;
  cells_[row_ - 1][column_ - 1] = cell;
  MarkDirty(row_, column_, column_);
  ++column_;
}

[[gnu::hot]] void Screen::PrintByte(uint8_t byte) {
  const bool on_bottom = row_ == bottom_ || row_ == kRows;
  switch (byte) {
    case 7:
      ++bells_;
      return;
    case 9:
      do {
        PrintGlyph(32);
      } while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      LineAdvance();
      return;
    case 11:
      row_ = top_;
      column_ = 1;
      return;
    case 12:
      Blank();
      return;
    case 28:
      if (column_ >= kColumns) {
        if (!on_bottom) {
          ++row_;
          column_ = 1;
        }
      } else {
        ++column_;
      }
      return;
    case 29:
      if (column_ == kPendingWrap) {
        column_ = kColumns;
      } else if (column_ > 1) {
        --column_;
      } else if (row_ != top_) {
        --row_;
        column_ = kColumns;
      }
      return;
    case 30:
      if (row_ != top_) --row_;
      return;
    case 31:
      if (!on_bottom) ++row_;
      return;
    default:
      PrintGlyph(byte);
  }
}

[[gnu::hot]] void Screen::PrintText(std::string_view text, Ending ending) {
  const int left = kPendingWrap - column_;
  if (column_ > 1 && text.size() > static_cast<size_t>(left)) LineAdvance();
  for (char byte : text) PrintByte(static_cast<uint8_t>(byte));
  switch (ending) {
    case Ending::NewLine:
      LineAdvance();
      break;
    case Ending::Stay:
      break;
    case Ending::NextZone: {
      const int c = column_ - 1;
      const int n = 14 - c % 14;
      if (kColumns - c >= n + 14) {
        for (int i = 0; i < n; ++i) PrintGlyph(32);
      } else {
        LineAdvance();
      }
      break;
    }
  }
}

std::string Screen::Text(int row, int column, int length) const {
  std::string text;
  for (int i = 0; i < length && column + i <= kColumns; ++i) {
    text.push_back(static_cast<char>(At(row, column + i).code));
  }
  return text;
}

}  // namespace qy
