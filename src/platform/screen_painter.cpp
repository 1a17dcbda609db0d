#include "platform/screen_painter.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace qy {

ScreenPainter::ScreenPainter(TerminalCodes codes)
    : codes_(std::move(codes)), address_size_(static_cast<int>(codes_.MoveTo(kRows, kColumns).size())) {}

void ScreenPainter::UseColours(const std::array<std::string, 16>& foreground,
                               const std::array<std::string, 8>& background) {
  codes_.foreground = foreground;
  codes_.background = background;
  codes_.bright_is_bold = false;
  full_ = true;
}

[[gnu::hot]] void ScreenPainter::Paint(const Screen& screen, std::string& out) {
  const bool full = full_;
  if (full) {
    full_ = false;
    out += codes_.plain;
    pen_ = Pen{};
    if (!codes_.erase_to_end.empty()) {
      // Clearing fills with the current background: black, as the model's blanks.
      const Shown blank{32, 0, 0, false};
      UsePen(blank, out);
      out += codes_.clear_all;
      for (auto& row : shown_) row.fill(blank);
    } else {
      out += codes_.clear_all;
      for (auto& row : shown_) row.fill(Shown{});
    }
    for (auto& row : painted_) row.fill(~0u);
    cursor_known_ = false;
    visible_ = -1;
    shape_ = -1;
  }
  // Rows compared whole: every row after Invalidate, a scrolled region that the
  // terminal could not scroll. Only the changed rows are visited.
  constexpr uint32_t kAllRows = (1u << kRows) - 1;
  uint32_t whole = full ? kAllRows : 0;
  if (const ScrollRecord& scrolled = screen.Scrolled(); scrolled.count > 0 && !full) [[unlikely]] {
    if (!ScrollTerminal(scrolled, out)) {
      whole = ((1u << scrolled.bottom) - 1) & ~((1u << (scrolled.top - 1)) - 1);
    }
  }
  for (uint32_t rows = screen.DirtyRows() | whole; rows != 0; rows &= rows - 1) {
    const int row = std::countr_zero(rows) + 1;
    if (whole & (1u << (row - 1))) [[unlikely]] {
      PaintRow(screen, row, 1, kColumns, out);
    } else {
      PaintRow(screen, row, screen.DirtyFirst(row), screen.DirtyLast(row), out);
    }
  }
  PlaceCursor(screen, out);
}

// Scrolls the terminal's region as the model scrolled its own, and moves the shadow
// with it; false where the terminal cannot (the region's rows are then painted whole).
// The region stays set: a line feed from its bottom row, which would scroll it, is
// never used to move the cursor.
bool ScreenPainter::ScrollTerminal(const ScrollRecord& scrolled, std::string& out) {
  const int count = scrolled.count;
  if (!codes_.scroll_region || (codes_.scroll_up.empty() && !codes_.scroll_up_by) ||
      count > scrolled.bottom - scrolled.top) {
    return false;
  }
  // A terminal that wraps at once would scroll the region at a glyph in column 80 of
  // its bottom row, where it cannot be told not to wrap.
  if (codes_.wraps_at_once && codes_.wrap_off.empty()) return false;
  if (region_ != Region::kSet || region_top_ != scrolled.top || region_bottom_ != scrolled.bottom) {
    out += codes_.scroll_region(scrolled.top, scrolled.bottom);
    region_ = Region::kSet;
    region_top_ = scrolled.top;
    region_bottom_ = scrolled.bottom;
    cursor_known_ = false;  // many terminals home the cursor
  }
  // Where erasing fills with the current background, the rows that come in take the
  // model's blank; elsewhere the terminal's default, which is no colour of the model's.
  const bool erases_in_colour = !codes_.erase_to_end.empty();
  const Shown blank = erases_in_colour ? Shown{32, 0, static_cast<uint8_t>(scrolled.background), false} : Shown{};
  if (erases_in_colour) UsePen(blank, out);
  // An index scrolls from the region's bottom row.
  if (!cursor_known_ || cursor_row_ != scrolled.bottom || cursor_column_ > kColumns) {
    MoveTo(scrolled.bottom, 1, out);
  }
  // The count form is made only where it could be the shorter: it takes 4 bytes at least.
  const size_t repeated = codes_.scroll_up.size() * static_cast<size_t>(count);
  const std::string by = codes_.scroll_up_by && (repeated == 0 || repeated > 4) ? codes_.scroll_up_by(count) : "";
  if (repeated == 0 || (!by.empty() && by.size() < repeated)) {
    out += by;
  } else {
    for (int i = 0; i < count; ++i) out += codes_.scroll_up;
  }
  for (int row = scrolled.top; row <= scrolled.bottom - count; ++row) {
    shown_[row - 1] = shown_[row - 1 + count];
    painted_[row - 1] = painted_[row - 1 + count];
  }
  for (int row = scrolled.bottom - count + 1; row <= scrolled.bottom; ++row) {
    shown_[row - 1].fill(blank);
    painted_[row - 1].fill(~0u);
  }
  return true;
}

void ScreenPainter::ReleaseScrollRegion(int terminal_rows, std::string& out) {
  if (region_ == Region::kWhole || !codes_.scroll_region) return;
  out += codes_.scroll_region(1, terminal_rows);
  region_ = Region::kWhole;
  if (cursor_known_) {
    const int row = cursor_row_;
    const int column = std::min(cursor_column_, kColumns);
    cursor_known_ = false;
    MoveTo(row, column, out);
  }
}

// Columns outside from_column..to_column are as last painted. Only the stretch between
// the first and the last cell that differ from what was painted is walked, once: a run
// of blanks is measured at its first changed cell, and erased from there to the row's
// end when that is cheaper than writing its changed blanks (what stands after the run
// is then painted again).
[[gnu::hot]] void ScreenPainter::PaintRow(const Screen& screen, int row, int from_column, int to_column,
                             std::string& out) {
  const Cell* cells = &screen.At(row, 1);
  auto& shown = shown_[row - 1];
  auto& painted = painted_[row - 1];
  int first = from_column - 1;
  while (first < to_column && Raw(cells[first]) == painted[first]) ++first;
  if (first == to_column) return;
  int end = to_column;
  while (Raw(cells[end - 1]) == painted[end - 1]) --end;
  const bool can_erase = !codes_.erase_to_end.empty();
  int measured_to = 0;  // blank runs before this column are measured
  for (int column = first; column < end; ++column) {
    const uint32_t raw = Raw(cells[column]);
    if (raw == painted[column]) continue;
    painted[column] = raw;
    const Shown want = ShownOf(cells[column]);
    if (want == shown[column]) continue;
    if (can_erase && want.code == 32 && column >= measured_to) {
      int run_end = column + 1;
      while (run_end < kColumns && (Raw(cells[run_end]) == raw || ShownOf(cells[run_end]) == want)) ++run_end;
      measured_to = run_end;
      // The erase costs its code; before a cell that stands after the run, an address
      // and the cells there that are not blank, written again. What it saves is the
      // run's cells that show otherwise now; both are counted only as far as needed.
      int cost = static_cast<int>(codes_.erase_to_end.size());
      if (run_end < kColumns) cost += address_size_;
      const int most = run_end - column;  // the saving can be no more
      for (int j = run_end; j < kColumns && cost < most; ++j) cost += cells[j].code != 32 && cells[j].code != 0;
      const uint32_t want_bits = Bits(want);
      int changed = 1;
      for (int j = column + 1; j < run_end && changed <= cost; ++j) changed += Bits(shown[j]) != want_bits;
      if (changed > cost) {
        MoveTo(row, column + 1, out);
        UsePen(want, out);
        out += codes_.erase_to_end;
        std::fill(shown.begin() + column, shown.end(), want);
        std::memcpy(&painted[column], cells + column, sizeof(Cell) * static_cast<size_t>(run_end - column));
        std::fill(painted.begin() + run_end, painted.end(), ~0u);  // after the run: painted again
        end = kColumns;
        column = run_end - 1;
        continue;
      }
    }
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column + 1 && column + 1 < kColumns &&
        PenDraws(want)) [[likely]] {
      // The cursor is on the cell and the pen draws it as it is: the glyph alone.
      out += codes_.glyph[want.code];
      ++cursor_column_;
    } else {
      MoveTo(row, column + 1, out);
      UsePen(want, out);
      PutGlyph(want, row, column + 1, out);
    }
    shown[column] = want;
  }
}

[[gnu::hot]] void ScreenPainter::MoveTo(int row, int column, std::string& out) {
  // Addressing strings are made when first needed, so one is looked up only to be
  // used; the shorter forms are weighed against the size an address takes.
  if (cursor_known_ && cursor_row_ == row) {
    if (cursor_column_ == column) return;
    if (column > cursor_column_ && column - cursor_column_ <= 4) {
      // Writing the few cells in between again, as they are, can be cheaper than
      // addressing the cursor.
      std::string between;
      bool fits = true;
      for (int j = cursor_column_; j < column && fits; ++j) {
        const Shown& cell = shown_[row - 1][j - 1];
        fits = cell.code != 0 && PenDraws(cell);
        if (fits) between += codes_.glyph[cell.code];
      }
      if (fits && static_cast<int>(between.size()) < address_size_) {
        out += between;
        cursor_column_ = column;
        return;
      }
    }
    // From the last column, where a wrap may be waiting, a step left is not the same
    // on every terminal: it is addressed.
    if (column == cursor_column_ - 1 && cursor_column_ <= kColumns && !codes_.left_one.empty()) {
      out += codes_.left_one;
      cursor_column_ = column;
      return;
    }
    if (column == 1 && !codes_.to_first_column.empty()) {
      out += codes_.to_first_column;
      cursor_column_ = 1;
      return;
    }
    if (codes_.column_code) {
      out += codes_.ToColumn(column);  // shorter than an address, and made once a column
      cursor_column_ = column;
      return;
    }
  } else if (cursor_known_ && row == cursor_row_ + 1 && column == 1 && LineFeedMoves(cursor_row_) &&
             !codes_.to_first_column.empty() && !codes_.down_one.empty() &&
             static_cast<int>(codes_.to_first_column.size() + codes_.down_one.size()) < address_size_) {
    out += codes_.to_first_column;
    out += codes_.down_one;
    cursor_row_ = row;
    cursor_column_ = 1;
    return;
  }
  out += codes_.MoveTo(row, column);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

// Whether the pen as it stands draws `cell` as it is: for a blank, only the
// background counts.
[[gnu::hot]] bool ScreenPainter::PenDraws(const Shown& cell) const {
  if (pen_.line_set != codes_.in_line_set[cell.code]) return false;
  if (pen_.background != cell.background) return false;
  if (cell.code == 32) return true;
  return pen_.foreground == cell.foreground &&
         pen_.blink == (cell.blink && !codes_.blink_on.empty()) &&
         pen_.bold == (codes_.bright_is_bold && cell.foreground >= 8);
}

[[gnu::hot]] void ScreenPainter::UsePen(const Shown& cell, std::string& out) {
  const bool blank = cell.code == 32;
  const bool bold = blank ? pen_.bold : codes_.bright_is_bold && cell.foreground >= 8;
  const bool blink = blank ? pen_.blink : cell.blink && !codes_.blink_on.empty();
  if ((pen_.bold && !bold) || (pen_.blink && !blink)) {
    out += codes_.plain;
    pen_ = Pen{};
  }
  if (bold && !pen_.bold) {
    out += codes_.bold_on;
    pen_.bold = true;
  }
  if (blink && !pen_.blink) {
    out += codes_.blink_on;
    pen_.blink = true;
  }
  if (!blank && pen_.foreground != cell.foreground) {
    out += codes_.foreground[cell.foreground];
    pen_.foreground = cell.foreground;
  }
  if (pen_.background != cell.background) {
    out += codes_.background[cell.background];
    pen_.background = cell.background;
  }
}

[[gnu::hot]] void ScreenPainter::PutGlyph(const Shown& cell, int row, int column, std::string& out) {
  const bool line_set = codes_.in_line_set[cell.code];
  if (line_set != pen_.line_set) [[unlikely]] {
    out += line_set ? codes_.line_set_on : codes_.line_set_off;
    pen_.line_set = line_set;
  }
  const bool guard = codes_.wraps_at_once && column == kColumns;
  if (guard && codes_.wrap_off.empty() && row == kRows) [[unlikely]] {
    return;  // the bottom right corner would scroll this terminal: left as it is
  }
  if (guard) out += codes_.wrap_off;
  out += codes_.glyph[cell.code];
  if (guard) out += codes_.wrap_on;
  // After the last column a terminal that wraps at once has moved on; the others show
  // the cursor there, a wrap perhaps waiting (kPendingWrap), from where only a carriage
  // return, or an address, moves it the same way on every terminal.
  if (column == kColumns) {
    if (codes_.wraps_at_once) {
      cursor_known_ = false;
    } else {
      cursor_column_ = kPendingWrap;
    }
  } else {
    cursor_column_ = column + 1;
  }
}

[[gnu::hot]] void ScreenPainter::PlaceCursor(const Screen& screen, std::string& out) {
  // In the pending-wrap state (column 81) the cursor shows in column 80, where the
  // terminal's cursor already shows after a glyph there.
  const int column = std::min(screen.Column(), kColumns);
  const bool shown_there = cursor_known_ && cursor_row_ == screen.Row() &&
                           cursor_column_ == kPendingWrap && column == kColumns;
  if (!shown_there) MoveTo(screen.Row(), column, out);
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible_ != visible) {
    out += visible ? codes_.show : codes_.hide;
    visible_ = visible;
    shape_ = -1;  // showing the cursor may reset its style
  }
  if (visible && !codes_.block_shape.empty()) {
    // A band of one or two scan lines is a line under the cell; more is a block.
    const int shape = screen.ShapeLast() - screen.ShapeFirst() >= 2 ? 0 : 1;
    if (shape_ != shape) {
      out += shape == 0 ? codes_.block_shape : codes_.underline_shape;
      shape_ = shape;
      shape_sent_ = true;
    }
  }
}

}  // namespace qy
