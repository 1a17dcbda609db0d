// ScreenPainter keeps a shadow of what the terminal shows and turns a screen model
// into the bytes that bring the terminal up to date: only changed cells of dirty rows,
// with the cursor moved only where it is not already at the next changed cell (a
// typed key in the next cell costs one byte). It never leans on the terminal's own
// wrapping: after column 80 the cursor is moved on only by a carriage return or an
// address (where the terminal wraps at once, its place counts as unknown). When the
// screen model has scrolled its region, the painter scrolls the terminal's scroll
// region the same way (which it then leaves set) and paints only what differs after.
//
// What it sends comes from a table of ready strings (TerminalCodes,
// platform/terminal_codes.h), read once at start from the terminal's profile, so drawing
// a changed cell costs no terminfo work. How it keeps its shadow and its bytes is its
// own (platform/screen_painter_internal.h, which only the painter and its test read).
#pragma once

#include <array>
#include <string>

#include "console/screen.h"
#include "platform/screen_painter_internal.h"
#include "platform/terminal_codes.h"

namespace qy {

class ScreenPainter : private PainterCore {
 public:
  explicit ScreenPainter(const TerminalCodes& codes);
  explicit ScreenPainter(TerminalCodes&& codes);

  // Forgets what the terminal shows: the next Paint clears it and draws every cell.
  void Invalidate() {
    full_ = true;
    if (region_ != Region::kWhole) region_ = Region::kUnknown;  // a resize may reset it
  }
  // Appends to `out` what brings the terminal up to `screen`: the changed cells of
  // its dirty rows (of every row after Invalidate), then the cursor's place,
  // visibility and shape. Leaves the screen's dirty marks alone.
  void Paint(const Screen& screen, std::string& out);
  // Draws in these colours from now on, none of them bold (the terminal turned out to
  // have more colours than its entry says); the next Paint draws every cell.
  void UseColours(const std::array<std::string, 16>& foreground,
                  const std::array<std::string, 8>& background);
  // A cursor shape has been sent since start, so the user's own must be put back.
  bool ShapeSent() const { return shape_sent_; }
  // Sets the terminal's scroll region back to its whole screen of `terminal_rows`
  // when the painter has set one, and puts the cursor back where it was.
  void ReleaseScrollRegion(int terminal_rows, std::string& out);
  const TerminalCodes& Codes() const { return codes_; }
  // Asks for what a typed key's glyph at the cursor reads (see WarmLine): the state, and
  // the shadow of the cell there.
  void Warm() const {
    WarmLine(this);
    WarmLine(&bank_);
    const int row = std::clamp(cursor_row_, 1, kRows) - 1;
    const int column = std::clamp(cursor_column_, 1, kColumns) - 1;
    WarmLine(&shown_[line_[row]][column]);
    WarmLine(&painted_[line_[row]][column]);
  }
};

}  // namespace qy
