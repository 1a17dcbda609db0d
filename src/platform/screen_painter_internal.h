// The painter's own layout, apart from its public face (platform/screen_painter.h):
// the shadow of the terminal as a ring of rows, the pen, the bank of ready bytes and
// the buffer they are copied into, and the steps a Paint is made of. Only the painter
// (platform/screen_painter.cpp) and its test read this; ScreenPainter keeps it as a
// private base, so nothing else can reach into it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/key_path.h"
#include "console/screen.h"
#include "platform/terminal_codes.h"

namespace qy {

// Aligned to a cache line: what a typed key reads of it lies on the first two.
class alignas(64) PainterCore {
 protected:
  explicit PainterCore(const TerminalCodes& codes) : codes_(codes) {}
  // The codes are taken over rather than copied (they are some 12 KB).
  explicit PainterCore(TerminalCodes&& codes) : codes_(std::move(codes)) {}

  // A cell as the terminal shows it; code 0 is a cell whose content is unknown.
  // Blank cells keep only their background: that is all that shows of them.
  struct Shown {
    uint8_t code = 0;
    uint8_t foreground = 0;
    uint8_t background = 0;
    bool blink = false;
    bool operator==(const Shown&) const = default;
  };
  // The attributes in force in the terminal; -1 is the terminal's default colour.
  struct Pen {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool line_set = false;
  };

  // Four bytes in their order in memory, as one number.
  static constexpr uint32_t Pack(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return std::bit_cast<uint32_t>(std::array<uint8_t, 4>{a, b, c, d});
  }
  // What a model cell shows as, from its bytes and as bytes (the two hold their parts
  // in the same order): code 0 shows as a blank; a blank keeps its background alone.
  static uint32_t ShownBits(uint32_t raw) {
    static_assert(offsetof(Cell, code) == 0 && offsetof(Cell, foreground) == 1 &&
                  offsetof(Cell, background) == 2 && offsetof(Cell, blink) == 3);
    static_assert(offsetof(Shown, code) == 0 && offsetof(Shown, foreground) == 1 &&
                  offsetof(Shown, background) == 2 && offsetof(Shown, blink) == 3);
    const uint32_t code = raw & Pack(0xff, 0, 0, 0);
    if (code == 0 || code == Pack(32, 0, 0, 0)) return (raw & Pack(0, 0, 7, 0)) | Pack(32, 0, 0, 0);
    return raw & Pack(0xff, 15, 7, 0xff);
  }
  static Shown FromBits(uint32_t bits) {
    Shown shown;
    std::memcpy(static_cast<void*>(&shown), &bits, sizeof bits);
    return shown;
  }
  static Shown ShownOf(const Cell& cell) { return FromBits(ShownBits(Raw(cell))); }
  static uint32_t Bits(const Shown& cell) {
    static_assert(sizeof(Shown) == sizeof(uint32_t));
    uint32_t bits;
    std::memcpy(&bits, &cell, sizeof bits);
    return bits;
  }
  // A model cell's bytes as one number, to tell at once that a cell is as it was.
  static uint32_t Raw(const Cell& cell) {
    static_assert(sizeof(Cell) == sizeof(uint32_t));
    uint32_t raw;
    std::memcpy(&raw, &cell, sizeof raw);
    return raw;
  }
  // The bytes the painter sends are kept in one bank, each piece at a 16-byte boundary
  // with room after it, and copied in whole 16-byte steps into a buffer that is made
  // large enough once per piece: no library call for a piece of a few bytes. A Paint
  // hands the buffer's bytes on in one append.
  struct Piece {
    uint32_t at = 0;
    uint32_t size = 0;
  };
  static constexpr size_t kSlack = 16;  // the buffer's room after its end, for the steps
  void Prepare();                       // the forms and tables made from the codes, once
  void Compile();
  Piece Keep(const std::string& bytes);
  void Begin() {
    at_ = buffer_.data();
    end_ = at_ + buffer_.size() - kSlack;
  }
  void Finish(std::string& out) {
    out.append(buffer_.data(), static_cast<size_t>(at_ - buffer_.data()));
  }
  void Room(size_t size) {
    if (static_cast<size_t>(end_ - at_) < size) [[unlikely]]
      Grow(size);
  }
  void Grow(size_t size);
  void Put(Piece piece) {
    Room(piece.size);
    const char* from = bank_.data() + piece.at;
    std::memcpy(at_, from, 16);  // within the slack where the piece is shorter
    for (uint32_t i = 16; i < piece.size; i += 16) std::memcpy(at_ + i, from + i, 16);
    at_ += piece.size;
  }
  void Put(const std::string& bytes) {
    Room(bytes.size());
    std::memcpy(at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }
  void PutNumber(int number);
  void PutForm(const DecimalForm& form, const std::array<Piece, 3>& text, int first, int second);

  // Two model cells' bytes, or two painted entries, as one number.
  static uint64_t Raw2(const void* cells) {
    uint64_t raw;
    std::memcpy(&raw, cells, sizeof raw);
    return raw;
  }
  static void Fill(Shown* from, Shown* to, Shown cell) {
    const uint32_t bits = Bits(cell);
    for (; from != to; ++from) std::memcpy(static_cast<void*>(from), &bits, sizeof bits);
  }
  const Piece* TypedKey(const Screen& screen);
  static int SameTo(const Cell* cells, int from, uint32_t raw);
  static int Differing(const Shown* shown, int from, int to, uint32_t bits, int enough);
  int GlyphRun(const Cell* cells, int row, int from, int to, bool can_erase);
  // Paint's way for everything but a typed key's glyph: kept out of the typing path.
  [[gnu::noinline]] void PaintAll(const Screen& screen, std::string& out);
  void PaintChanges(const Screen& screen);
  void PaintRow(const Screen& screen, int row, int from_column, int to_column);
  bool ScrollTerminal(const ScrollRecord& scrolled);
  // Whether a line feed from `row` moves the cursor down without scrolling anything.
  bool LineFeedMoves(int row) const {
    return region_ == Region::kWhole || (region_ == Region::kSet && row != region_bottom_);
  }
  void MoveTo(int row, int column) {
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
    MoveFar(row, column);
  }
  void MoveFar(int row, int column);
  void UsePen(const Shown& cell);
  bool PenDraws(const Shown& cell) const;
  // What PenDraws reads of a cell but its line-drawing set: all but the code, and
  // whether it is a blank. Never 0.
  static uint32_t PenKey(const Shown& cell) {
    return (Bits(cell) & Pack(0, 0xff, 0xff, 0xff)) |
           (cell.code == 32 ? Pack(32, 0, 0, 0) : Pack(1, 0, 0, 0));
  }
  // True only where PenDraws(cell) is, at the cost of a comparison.
  bool PenKnownToDraw(const Shown& cell) const {
    return PenKey(cell) == pen_draws_ && InLineSet(cell.code) == pen_.line_set;
  }
  bool InLineSet(uint8_t code) const { return (line_set_bits_[code >> 6] >> (code & 63)) & 1; }
  void PutGlyph(const Shown& cell, int row, int column);
  // The cursor to the model's place, shown or hidden and in its shape as there. In the
  // pending-wrap state (column 81) the cursor shows in column 80, where the terminal's
  // cursor already shows after a glyph there.
  void PlaceCursor(const Screen& screen) {
    if (!CursorInPlace(screen)) MoveFar(screen.Row(), std::min(screen.Column(), kColumns));
    if (!CursorLooksRight(screen)) SetCursorLook(screen);
  }
  bool CursorInPlace(const Screen& screen) const {
    const int column = std::min(screen.Column(), kColumns);
    return cursor_known_ && cursor_row_ == screen.Row() &&
           (cursor_column_ == column || (cursor_column_ == kPendingWrap && column == kColumns));
  }
  bool CursorLooksRight(const Screen& screen) const {
    const int visible = screen.CursorVisible() ? 1 : 0;
    return visible_ == visible && (!visible || block_shape_.size == 0 || shape_ == ShapeOf(screen));
  }
  // A band of one or two scan lines is a line under the cell (1); more is a block (0).
  static int ShapeOf(const Screen& screen) {
    return screen.ShapeLast() - screen.ShapeFirst() >= 2 ? 0 : 1;
  }
  void SetCursorLook(const Screen& screen);

  // What a typed key reads comes first, together: the painter's state, the pieces and
  // the line-drawing bits its test looks at, the bank, then the glyph table and the
  // shadow; the codes and what is made from them once after it.
  bool full_ = true;
  bool cursor_known_ = false;
  bool shape_sent_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int visible_ = -1;  // -1: not known
  int shape_ = -1;    // 0 block, 1 underline, -1 not known
  Pen pen_;
  // The PenKey of a cell that the pen as it stands is known to draw; 0: none.
  uint32_t pen_draws_ = 0;
  // The terminal's scroll region: its whole screen as found, rows set by the painter,
  // or not known (after Invalidate, once one was set).
  enum class Region { kWhole, kSet, kUnknown };
  Region region_ = Region::kWhole;
  int region_top_ = 1;
  int region_bottom_ = kRows;
  Piece erase_to_end_, block_shape_;
  // Which codes are sent inside the line-drawing set (codes_.in_line_set), a bit each.
  std::array<uint64_t, 4> line_set_bits_{};
  // The shadow's rows are a ring, as the model's are: line_ says which of shown_ and
  // painted_ hold each row of the terminal, so a scroll turns the numbers.
  std::array<uint8_t, kRows> line_ = kRowsInOrder;
  std::string bank_;
  std::string buffer_;
  char* at_ = nullptr;   // where the next byte goes, during a Paint
  char* end_ = nullptr;  // the buffer's end less kSlack
  std::array<Piece, 256> glyph_;
  std::array<std::array<Shown, kColumns>, kRows> shown_{};
  // The model cells that shown_ was last brought up to; all ones: none.
  std::array<std::array<uint32_t, kColumns>, kRows> painted_{};
  std::array<Shown, kColumns>& ShownRow(int row) { return shown_[line_[row - 1]]; }
  std::array<uint32_t, kColumns>& PaintedRow(int row) { return painted_[line_[row - 1]]; }

  TerminalCodes codes_;
  int address_size_ = 0;      // what addressing a cell takes, about
  DecimalForm address_form_;  // numbers 0: each address is made by `codes_.address`
  DecimalForm column_form_;   // numbers 0: made by `codes_.column_code`
  std::array<Piece, 3> address_text_;
  std::array<Piece, kColumns> column_code_;  // where column_form_ is known
  Piece plain_, bold_on_, blink_on_, left_one_, to_first_column_, down_one_;
  Piece hide_, show_, underline_shape_, wrap_off_, wrap_on_, line_set_on_, line_set_off_;
  std::array<Piece, 16> foreground_;
  std::array<Piece, 8> background_;
  size_t glyph_most_ = 0;  // the longest glyph
};

}  // namespace qy
