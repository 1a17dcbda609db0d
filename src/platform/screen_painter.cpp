// Longer than 500 lines: one painter, whose typed-key way, row painting, scrolling and
// cursor placing share its shadow, pen and byte bank (screen_painter_internal.h) and are
// tuned together; the ready strings and their forms are already apart (terminal_codes.*).
#include "platform/screen_painter.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "console/key_path.h"

namespace qy {

namespace {

// The decimal digits of 0 to 99, two each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

ScreenPainter::ScreenPainter(const TerminalCodes& codes) : PainterCore(codes) { Prepare(); }

ScreenPainter::ScreenPainter(TerminalCodes&& codes) : PainterCore(std::move(codes)) { Prepare(); }

void PainterCore::Prepare() {
  // A form read from the terminfo string is checked at the screen's two corners; one
  // that is not, or none, is found by trying the control on many numbers.
  address_form_ = DecimalForm::FromTerminfo(codes_.address_format, 2);
  if (address_form_.numbers == 0 ||
      address_form_.Make(kRows, kColumns) != codes_.address(kRows, kColumns) ||
      address_form_.Make(1, 1) != codes_.address(1, 1)) {
    address_form_ = DecimalForm::Find(codes_.address, 2, kRows, kColumns);
  }
  if (codes_.column_code) {
    column_form_ = DecimalForm::FromTerminfo(codes_.column_format, 1);
    if (column_form_.numbers == 0 || column_form_.Make(kColumns) != codes_.column_code(kColumns) ||
        column_form_.Make(1) != codes_.column_code(1)) {
      column_form_ = DecimalForm::Find(
          [this](int column, int) { return codes_.column_code(column); }, 1, kColumns, 0);
    }
  }
  address_size_ =
      static_cast<int>(address_form_.numbers != 0 ? address_form_.Make(kRows, kColumns).size()
                                                  : codes_.MoveTo(kRows, kColumns).size());
  Compile();
  buffer_.resize(4096);
}

void ScreenPainter::UseColours(const std::array<std::string, 16>& foreground,
                               const std::array<std::string, 8>& background) {
  codes_.foreground = foreground;
  codes_.background = background;
  codes_.bright_is_bold = false;
  full_ = true;
  Compile();
}

void PainterCore::Compile() {
  bank_.clear();
  plain_ = Keep(codes_.plain);
  bold_on_ = Keep(codes_.bold_on);
  blink_on_ = Keep(codes_.blink_on);
  erase_to_end_ = Keep(codes_.erase_to_end);
  left_one_ = Keep(codes_.left_one);
  to_first_column_ = Keep(codes_.to_first_column);
  down_one_ = Keep(codes_.down_one);
  hide_ = Keep(codes_.hide);
  show_ = Keep(codes_.show);
  block_shape_ = Keep(codes_.block_shape);
  underline_shape_ = Keep(codes_.underline_shape);
  wrap_off_ = Keep(codes_.wrap_off);
  wrap_on_ = Keep(codes_.wrap_on);
  line_set_on_ = Keep(codes_.line_set_on);
  line_set_off_ = Keep(codes_.line_set_off);
  for (size_t i = 0; i < foreground_.size(); ++i) foreground_[i] = Keep(codes_.foreground[i]);
  for (size_t i = 0; i < background_.size(); ++i) background_[i] = Keep(codes_.background[i]);
  glyph_most_ = 0;
  line_set_bits_ = {};
  for (size_t i = 0; i < glyph_.size(); ++i) {
    glyph_[i] = Keep(codes_.glyph[i]);
    glyph_most_ = std::max<size_t>(glyph_most_, glyph_[i].size);
    if (codes_.in_line_set[i]) line_set_bits_[i >> 6] |= uint64_t{1} << (i & 63);
  }
  for (size_t i = 0; i < 3; ++i) {
    address_text_[i] = Keep(address_form_.text[i]);
  }
  // Column moves are few: each is kept whole.
  for (int column = 1; column <= kColumns && column_form_.numbers != 0; ++column) {
    column_code_[column - 1] = Keep(column_form_.Make(column));
  }
  bank_.append(16, '\0');  // an empty piece at the end is copied whole too
  pen_draws_ = 0;
}

PainterCore::Piece PainterCore::Keep(const std::string& bytes) {
  const Piece piece{static_cast<uint32_t>(bank_.size()), static_cast<uint32_t>(bytes.size())};
  bank_ += bytes;
  bank_.resize((bank_.size() + 15) / 16 * 16);
  return piece;
}

void PainterCore::Grow(size_t size) {
  const size_t used = static_cast<size_t>(at_ - buffer_.data());
  buffer_.resize(std::max(buffer_.size() * 2, used + size + kSlack));
  at_ = buffer_.data() + used;
  end_ = buffer_.data() + buffer_.size() - kSlack;
}

void PainterCore::PutNumber(int number) {
  Room(3);
  if (number < 10) {
    *at_++ = static_cast<char>('0' + number);
    return;
  }
  if (number >= 100) {
    *at_++ = static_cast<char>('0' + number / 100);
    number %= 100;
  }
  std::memcpy(at_, kDigitPairs + 2 * number, 2);
  at_ += 2;
}

void PainterCore::PutForm(const DecimalForm& form, const std::array<Piece, 3>& text, int first,
                          int second) {
  Put(text[0]);
  PutNumber((form.swapped ? second : first) + form.add[0]);
  Put(text[1]);
  if (form.numbers == 2) {
    PutNumber((form.swapped ? first : second) + form.add[1]);
    Put(text[2]);
  }
}

QY_KEY_PATH(QY_PLACE_PAINT) void ScreenPainter::Paint(const Screen& screen, std::string& out) {
  if (const Piece* glyph = TypedKey(screen)) [[likely]] {
    out.append(bank_.data() + glyph->at, glyph->size);
    return;
  }
  // The screen as painted, the cursor where it shows and as it looks: a look after
  // the echo has gone out.
  if (!full_ && screen.DirtyRows() == 0 && screen.Scrolled().count == 0 && CursorInPlace(screen) &&
      CursorLooksRight(screen)) {
    return;
  }
  PaintAll(screen, out);
}

[[gnu::hot]] void PainterCore::PaintAll(const Screen& screen, std::string& out) {
  Begin();
  PaintChanges(screen);
  PlaceCursor(screen);
  Finish(out);
}

// A typed key: one cell marked changed where the cursor is, drawn by the pen as it
// stands (or showing so already), with the cursor to go on to the next cell as it is
// shown and shaped: its glyph alone, as PaintRow and PlaceCursor would send it, without
// walking the row. Null where the frame is any other.
QY_KEY_PATH(QY_PLACE_PAINT) const PainterCore::Piece* PainterCore::TypedKey(const Screen& screen) {
  const uint32_t rows = screen.DirtyRows();
  const int row = std::countr_zero(rows) + 1;
  if (full_ || rows == 0 || (rows & (rows - 1)) != 0 || !cursor_known_ || cursor_row_ != row ||
      screen.Scrolled().count != 0) {
    return nullptr;
  }
  const int column = screen.DirtyFirst(row);
  if (column != screen.DirtyLast(row) || cursor_column_ != column || column == kColumns ||
      screen.Row() != row || screen.Column() != column + 1) {
    return nullptr;
  }
  if (!CursorLooksRight(screen)) return nullptr;
  const Cell& cell = screen.At(row, column);
  const Shown want = ShownOf(cell);
  uint32_t& painted = PaintedRow(row)[column - 1];
  Shown& shown = ShownRow(row)[column - 1];
  if (Raw(cell) == painted || want == shown) {
    // The cell shows so already (a space typed over a blank): the way for every frame
    // leaves it and moves the cursor on by writing it again, where the pen draws it as
    // it is and that is shorter than an address.
    if (shown.code == 0 || !PenDraws(shown) ||
        static_cast<int>(glyph_[shown.code].size) >= address_size_) {
      return nullptr;
    }
    painted = Raw(cell);
    ++cursor_column_;
    return &glyph_[shown.code];
  }
  // A blank that erasing may draw for less goes the way for every frame.
  if (!PenKnownToDraw(want) || (want.code == 32 && erase_to_end_.size != 0)) return nullptr;
  painted = Raw(cell);
  shown = want;
  ++cursor_column_;
  return &glyph_[want.code];
}

void PainterCore::PaintChanges(const Screen& screen) {
  const bool full = full_;
  if (full) {
    full_ = false;
    Put(plain_);
    pen_ = Pen{};
    pen_draws_ = 0;
    if (!codes_.erase_to_end.empty()) {
      // Clearing fills with the current background: black, as the model's blanks.
      const Shown blank{32, 0, 0, false};
      UsePen(blank);
      Put(codes_.clear_all);
      for (auto& row : shown_) Fill(row.data(), row.data() + kColumns, blank);
    } else {
      Put(codes_.clear_all);
      for (auto& row : shown_) Fill(row.data(), row.data() + kColumns, Shown{});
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
    if (!ScrollTerminal(scrolled)) {
      whole = ((1u << scrolled.bottom) - 1) & ~((1u << (scrolled.top - 1)) - 1);
    }
  }
  for (uint32_t rows = screen.DirtyRows() | whole; rows != 0; rows &= rows - 1) {
    const int row = std::countr_zero(rows) + 1;
    if (whole & (1u << (row - 1))) [[unlikely]] {
      PaintRow(screen, row, 1, kColumns);
    } else {
      PaintRow(screen, row, screen.DirtyFirst(row), screen.DirtyLast(row));
    }
  }
}

// Scrolls the terminal's region as the model scrolled its own, and moves the shadow
// with it; false where the terminal cannot (the region's rows are then painted whole).
// The region stays set: a line feed from its bottom row, which would scroll it, is
// never used to move the cursor.
bool PainterCore::ScrollTerminal(const ScrollRecord& scrolled) {
  const int count = scrolled.count;
  if (!codes_.scroll_region || (codes_.scroll_up.empty() && !codes_.scroll_up_by) ||
      count > scrolled.bottom - scrolled.top) {
    return false;
  }
  // A terminal that wraps at once would scroll the region at a glyph in column 80 of
  // its bottom row, where it cannot be told not to wrap.
  if (codes_.wraps_at_once && codes_.wrap_off.empty()) return false;
  if (region_ != Region::kSet || region_top_ != scrolled.top || region_bottom_ != scrolled.bottom) {
    Put(codes_.scroll_region(scrolled.top, scrolled.bottom));
    region_ = Region::kSet;
    region_top_ = scrolled.top;
    region_bottom_ = scrolled.bottom;
    cursor_known_ = false;  // many terminals home the cursor
  }
  // Where erasing fills with the current background, the rows that come in take the
  // model's blank; elsewhere the terminal's default, which is no colour of the model's.
  const bool erases_in_colour = !codes_.erase_to_end.empty();
  const Shown blank =
      erases_in_colour ? Shown{32, 0, static_cast<uint8_t>(scrolled.background), false} : Shown{};
  if (erases_in_colour) UsePen(blank);
  // An index scrolls from the region's bottom row.
  if (!cursor_known_ || cursor_row_ != scrolled.bottom || cursor_column_ > kColumns) {
    MoveFar(scrolled.bottom, 1);
  }
  // The count form is made only where it could be the shorter: it takes 4 bytes at least.
  const size_t repeated = codes_.scroll_up.size() * static_cast<size_t>(count);
  const std::string by =
      codes_.scroll_up_by && (repeated == 0 || repeated > 4) ? codes_.scroll_up_by(count) : "";
  if (repeated == 0 || (!by.empty() && by.size() < repeated)) {
    Put(by);
  } else {
    for (int i = 0; i < count; ++i) Put(codes_.scroll_up);
  }
  // The region's top `count` rows become its bottom ones, blanked.
  std::rotate(line_.begin() + (scrolled.top - 1), line_.begin() + (scrolled.top - 1 + count),
              line_.begin() + scrolled.bottom);
  for (int row = scrolled.bottom - count + 1; row <= scrolled.bottom; ++row) {
    ShownRow(row).fill(blank);
    PaintedRow(row).fill(~0u);
  }
  return true;
}

void ScreenPainter::ReleaseScrollRegion(int terminal_rows, std::string& out) {
  if (region_ == Region::kWhole || !codes_.scroll_region) return;
  Begin();
  Put(codes_.scroll_region(1, terminal_rows));
  region_ = Region::kWhole;
  if (cursor_known_) {
    const int row = cursor_row_;
    const int column = std::min(cursor_column_, kColumns);
    cursor_known_ = false;
    MoveFar(row, column);
  }
  Finish(out);
}

// The end of the cells from `from` (0-based) whose bytes are `raw`, taken eight at a time.
int PainterCore::SameTo(const Cell* cells, int from, uint32_t raw) {
  const uint64_t pair = raw * 0x100000001ull;
  int end = from;
  while (end + 8 <= kColumns &&
         ((Raw2(cells + end) ^ pair) | (Raw2(cells + end + 2) ^ pair) |
          (Raw2(cells + end + 4) ^ pair) | (Raw2(cells + end + 6) ^ pair)) == 0) {
    end += 8;
  }
  while (end + 2 <= kColumns && Raw2(cells + end) == pair) end += 2;
  while (end < kColumns && Raw(cells[end]) == raw) ++end;
  return end;
}

// How many of the shown cells from `from` to before `to` differ from `bits`, counted
// in steps of 16 cells until there are `enough`.
int PainterCore::Differing(const Shown* shown, int from, int to, uint32_t bits, int enough) {
  int count = 0;
  for (int j = from; j < to && count < enough;) {
    const int stop = std::min(to, j + 16);
    for (; j < stop; ++j) count += Bits(shown[j]) != bits;
  }
  return count;
}

// Columns outside from_column..to_column are as last painted. Only the stretch between
// the first and the last cell that differ from what was painted is walked, once: a run
// of blanks is measured at its first changed cell, and erased from there to the row's
// end when that is cheaper than writing its changed blanks (what stands after the run
// is then painted again).
[[gnu::hot]] void PainterCore::PaintRow(const Screen& screen, int row, int from_column,
                                        int to_column) {
  const Cell* cells = &screen.At(row, 1);
  auto& shown = ShownRow(row);
  auto& painted = PaintedRow(row);
  int first = from_column - 1;
  while (first + 2 <= to_column && Raw2(cells + first) == Raw2(painted.data() + first)) first += 2;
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
      for (;;) {
        run_end = SameTo(cells, run_end, raw);
        if (run_end == kColumns || !(ShownOf(cells[run_end]) == want)) break;
        ++run_end;
      }
      measured_to = run_end;
      // The erase costs its code; before a cell that stands after the run, an address
      // and the cells there that are not blank, written again. What it saves is the
      // run's cells that show otherwise now; both are counted only as far as needed.
      int cost = static_cast<int>(erase_to_end_.size);
      if (run_end < kColumns) cost += address_size_;
      const int most = run_end - column;  // the saving can be no more
      for (int j = run_end; j < kColumns && cost < most; ++j)
        cost += cells[j].code != 32 && cells[j].code != 0;
      const uint32_t want_bits = Bits(want);
      const int changed = 1 + Differing(&shown[0], column + 1, run_end, want_bits, cost);
      if (changed > cost) {
        MoveTo(row, column + 1);
        if (!PenDraws(want)) UsePen(want);  // (a blank needs only its background)
        Put(erase_to_end_);
        Fill(&shown[column], &shown[0] + kColumns, want);
        std::memcpy(&painted[column], cells + column,
                    sizeof(Cell) * static_cast<size_t>(run_end - column));
        std::fill(painted.begin() + run_end, painted.end(), ~0u);  // after the run: painted again
        end = kColumns;
        column = run_end - 1;
        continue;
      }
    }
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column + 1 &&
        column + 1 < kColumns && (PenKnownToDraw(want) || PenDraws(want))) [[likely]] {
      // The cursor is on the cell and the pen draws it as it is: the glyph alone.
      Put(glyph_[want.code]);
      ++cursor_column_;
    } else {
      MoveTo(row, column + 1);
      if (!PenKnownToDraw(want)) UsePen(want);  // (which would change nothing)
      PutGlyph(want, row, column + 1);
    }
    pen_draws_ = PenKey(want);
    shown[column] = want;
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column + 2 && column + 1 < end &&
        Raw(cells[column + 1]) != painted[column + 1]) {
      column = GlyphRun(cells, row, column + 1, std::min(end, kColumns - 1), can_erase) - 1;
    }
  }
}

// The changed cells from `from` on (0-based, before `to`) that the pen as it stands
// draws, with the cursor on the first: their glyphs alone, as PaintRow would send them.
// Returns the first cell not taken.
[[gnu::hot]] int PainterCore::GlyphRun(const Cell* cells, int row, int from, int to,
                                       bool can_erase) {
  if (from >= to) return from;
  auto& shown = ShownRow(row);
  auto& painted = PaintedRow(row);
  Room(static_cast<size_t>(to - from) * glyph_most_);
  char* at = at_;
  const char* bank = bank_.data();
  const uint32_t key = pen_draws_;
  const bool line_set = pen_.line_set;
  const bool long_glyphs = glyph_most_ > 16;
  // The last cell taken, by its bytes: the next one the same is drawn too.
  uint32_t last = ~0u;  // (no cell's bytes: a blink byte is 0 or 1)
  uint32_t bits = 0;
  Piece glyph;
  int column = from;
  for (; column < to; ++column) {
    const uint32_t raw = Raw(cells[column]);
    if (raw == painted[column]) break;
    if (raw != last) {
      bits = ShownBits(raw);
      const Shown cell = FromBits(bits);
      if ((can_erase && cell.code == 32) || PenKey(cell) != key || InLineSet(cell.code) != line_set)
        break;
      glyph = glyph_[cell.code];
      last = raw;
    }
    if (bits == Bits(shown[column])) break;
    std::memcpy(at, bank + glyph.at, 16);
    if (long_glyphs) [[unlikely]] {
      for (uint32_t i = 16; i < glyph.size; i += 16) std::memcpy(at + i, bank + glyph.at + i, 16);
    }
    at += glyph.size;
    painted[column] = raw;
    std::memcpy(static_cast<void*>(&shown[column]), &bits, sizeof bits);
  }
  at_ = at;
  cursor_column_ += column - from;
  return column;
}

[[gnu::hot]] void PainterCore::MoveFar(int row, int column) {
  // Addressing strings are made when first needed, so one is looked up only to be
  // used; the shorter forms are weighed against the size an address takes.
  if (cursor_known_ && cursor_row_ == row) {
    if (column > cursor_column_ && column - cursor_column_ <= 4) {
      // Writing the few cells in between again, as they are, can be cheaper than
      // addressing the cursor.
      const auto& shown = ShownRow(row);
      int size = 0;
      bool fits = true;
      for (int j = cursor_column_; j < column && fits; ++j) {
        const Shown& cell = shown[j - 1];
        fits = cell.code != 0 && PenDraws(cell);
        size += static_cast<int>(glyph_[cell.code].size);
      }
      if (fits && size < address_size_) {
        for (int j = cursor_column_; j < column; ++j) Put(glyph_[shown[j - 1].code]);
        cursor_column_ = column;
        return;
      }
    }
    // From the last column, where a wrap may be waiting, a step left is not the same
    // on every terminal: it is addressed.
    if (column == cursor_column_ - 1 && cursor_column_ <= kColumns && left_one_.size != 0) {
      Put(left_one_);
      cursor_column_ = column;
      return;
    }
    if (column == 1 && to_first_column_.size != 0) {
      Put(to_first_column_);
      cursor_column_ = 1;
      return;
    }
    if (codes_.column_code) {
      // Shorter than an address; where the terminal's code is no decimal form, made
      // once a column.
      if (column_form_.numbers != 0) {
        Put(column_code_[column - 1]);
      } else {
        Put(codes_.ToColumn(column));
      }
      cursor_column_ = column;
      return;
    }
  } else if (cursor_known_ && row == cursor_row_ + 1 && column == 1 && LineFeedMoves(cursor_row_) &&
             to_first_column_.size != 0 && down_one_.size != 0 &&
             static_cast<int>(to_first_column_.size + down_one_.size) < address_size_) {
    Put(to_first_column_);
    Put(down_one_);
    cursor_row_ = row;
    cursor_column_ = 1;
    return;
  }
  if (address_form_.numbers != 0) {
    PutForm(address_form_, address_text_, row, column);
  } else {
    Put(codes_.MoveTo(row, column));
  }
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

// Whether the pen as it stands draws `cell` as it is: for a blank, only the
// background counts.
QY_KEY_PATH(QY_PLACE_PAINT) bool PainterCore::PenDraws(const Shown& cell) const {
  if (pen_.line_set != InLineSet(cell.code)) return false;
  if (pen_.background != cell.background) return false;
  if (cell.code == 32) return true;
  return pen_.foreground == cell.foreground && pen_.blink == (cell.blink && blink_on_.size != 0) &&
         pen_.bold == (codes_.bright_is_bold && cell.foreground >= 8);
}

[[gnu::hot]] void PainterCore::UsePen(const Shown& cell) {
  pen_draws_ = 0;
  const bool blank = cell.code == 32;
  const bool bold = blank ? pen_.bold : codes_.bright_is_bold && cell.foreground >= 8;
  const bool blink = blank ? pen_.blink : cell.blink && blink_on_.size != 0;
  if ((pen_.bold && !bold) || (pen_.blink && !blink)) {
    Put(plain_);
    pen_ = Pen{};
  }
  if (bold && !pen_.bold) {
    Put(bold_on_);
    pen_.bold = true;
  }
  if (blink && !pen_.blink) {
    Put(blink_on_);
    pen_.blink = true;
  }
  if (!blank && pen_.foreground != cell.foreground) {
    Put(foreground_[cell.foreground]);
    pen_.foreground = cell.foreground;
  }
  if (pen_.background != cell.background) {
    Put(background_[cell.background]);
    pen_.background = cell.background;
  }
}

[[gnu::hot]] void PainterCore::PutGlyph(const Shown& cell, int row, int column) {
  const bool line_set = InLineSet(cell.code);
  if (line_set != pen_.line_set) [[unlikely]] {
    Put(line_set ? line_set_on_ : line_set_off_);
    pen_.line_set = line_set;
    pen_draws_ = 0;
  }
  const bool guard = codes_.wraps_at_once && column == kColumns;
  if (guard && wrap_off_.size == 0 && row == kRows) [[unlikely]] {
    return;  // the bottom right corner would scroll this terminal: left as it is
  }
  if (guard) Put(wrap_off_);
  Put(glyph_[cell.code]);
  if (guard) Put(wrap_on_);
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

// The cursor's visibility and shape, where either is not as the terminal shows it.
void PainterCore::SetCursorLook(const Screen& screen) {
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible_ != visible) {
    Put(visible ? show_ : hide_);
    visible_ = visible;
    shape_ = -1;  // showing the cursor may reset its style
  }
  if (visible && block_shape_.size != 0) {
    const int shape = ShapeOf(screen);
    if (shape_ != shape) {
      Put(shape == 0 ? block_shape_ : underline_shape_);
      shape_ = shape;
      shape_sent_ = true;
    }
  }
}

}  // namespace qy
