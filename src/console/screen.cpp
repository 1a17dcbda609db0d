#include "console/screen.h"

#include "console/failure.h"
#include "console/key_path.h"
#include "console/look.h"

namespace qy {

namespace {

// The bytes PrintByte does not print as glyphs: 7, 9 to 13 and 28 to 31.
constexpr uint32_t kControlBytes = 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 |
                                   1u << 28 | 1u << 29 | 1u << 30 | 1u << 31;

bool IsControl(uint8_t byte) { return byte < 32 && ((kControlBytes >> byte) & 1u); }

}  // namespace

void Screen::IllegalCall() { throw Failure("Illegal function call"); }

Screen::Screen() { MarkAllDirty(); }

// Functions marked QY_KEY_PATH are on the path of a typed key, laid out in the order
// they run (console/key_path.h); the others marked hot run for Enter and pastes.
QY_KEY_PATH(QY_PLACE_PRINT) Cell Screen::CurrentBlank() const {
  Cell cell;
  cell.code = 32;
  cell.foreground = static_cast<uint8_t>(foreground_ & 15);
  cell.background = static_cast<uint8_t>(background_ & 7);
  cell.blink = foreground_ >= 16;
  return cell;
}

void Screen::SetColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) IllegalCall();
  foreground_ = foreground;
  background_ = background;
}

void Screen::BlankRow(int row) {
  Line(row).fill(CurrentBlank());
  MarkDirty(row);
}

// Blanks the region's rows and row 25 and homes the cursor to the region's top row.
// Rows between the region's bottom and row 25 keep what they show.
void Screen::Blank() {
  // A scroll of rows that are all blanked now need not be shown.
  if (scrolled_.count > 0 && scrolled_.top >= top_ && scrolled_.bottom <= bottom_)
    scrolled_.count = 0;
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

// The rows move up with their change marks, and the move is recorded. Before a scroll
// of another region than the one recorded, the recorded rows count as changed whole
// and the record is of the new region only.
void Screen::ScrollRegion() {
  if (scrolled_.count > 0 && (scrolled_.top != top_ || scrolled_.bottom != bottom_)) {
    for (int row = scrolled_.top; row <= scrolled_.bottom; ++row) MarkDirty(row);
    scrolled_.count = 0;
  }
  // The region's top row becomes its new bottom row, blanked below.
  std::rotate(line_.begin() + (top_ - 1), line_.begin() + top_, line_.begin() + bottom_);
  for (int row = top_; row < bottom_; ++row) {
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

QY_KEY_PATH(QY_PLACE_PRINT) void Screen::PrintGlyph(uint8_t code) {
  if (column_ == kPendingWrap) LineAdvance();
  Cell cell = CurrentBlank();
  cell.code = code;
  Line(row_)[column_ - 1] = cell;
  MarkDirty(row_, column_, column_);
  ++column_;
}

// The glyphs that open `text` and fit on the cursor's row, up to the first control
// byte, in one step: the same cells, change mark and cursor as printing them one by one
// (the last may leave the cursor waiting in column 81). Answers how many it took.
QY_KEY_PATH(QY_PLACE_PRINT) size_t Screen::PrintRun(std::string_view text) {
  if (column_ == kPendingWrap) return 0;
  const size_t room = static_cast<size_t>(kPendingWrap - column_);
  const size_t end = text.size() < room ? text.size() : room;
  Cell cell = CurrentBlank();
  Cell* const out = &Line(row_)[column_ - 1];
  size_t n = 0;
  for (; n < end; ++n) {
    const uint8_t byte = static_cast<uint8_t>(text[n]);
    if (IsControl(byte)) break;
    cell.code = byte;
    out[n] = cell;
  }
  if (n == 0) return 0;
  const int last = column_ + static_cast<int>(n) - 1;
  MarkDirty(row_, column_, last);
  column_ = last + 1;
  return n;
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

// A text longer than the row left starts on the next row (unless the cursor is in
// column 1); one that fits starts where the cursor is. Plain glyphs that fit, ending
// Stay, go the short way, and a typed key, one glyph, the shortest.
QY_KEY_PATH(QY_PLACE_PRINT) void Screen::PrintText(std::string_view text, Ending ending) {
  if (text.size() == 1 && ending == Ending::Stay && column_ != kPendingWrap &&
      !IsControl(static_cast<uint8_t>(text[0]))) [[likely]] {
    PrintGlyph(static_cast<uint8_t>(text[0]));
    return;
  }
  if (text.size() > static_cast<size_t>(kPendingWrap - column_)) {
    PrintLonger(text, ending);
  } else {
    PrintFitting(text, ending);
  }
}

void Screen::PrintFitting(std::string_view text, Ending ending) {
  const size_t done = PrintRun(text);
  if (done == text.size() && ending == Ending::Stay) return;
  PrintRest(std::string_view(text.data() + done, text.size() - done), ending);
}

void Screen::PrintLonger(std::string_view text, Ending ending) {
  if (column_ > 1) LineAdvance();
  PrintRest(text, ending);
}

// Plain runs in one step, a control byte or a glyph after column 80 by itself, then the
// ending.
void Screen::PrintRest(std::string_view text, Ending ending) {
  for (size_t i = 0; i < text.size();) {
    i += PrintRun(std::string_view(text.data() + i, text.size() - i));
    if (i < text.size()) PrintByte(static_cast<uint8_t>(text[i++]));
  }
  switch (ending) {
    case Ending::NewLine:
      LineAdvance();
      break;
    case Ending::Stay:
      break;
    case Ending::NextZone: {
      const int c = column_ - 1;
      const int n = kZoneWidth - c % kZoneWidth;
      if (kColumns - c >= n + kZoneWidth) {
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
