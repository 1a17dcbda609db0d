// Terminal output read without a session: the printable text in it, a character cut
// off at its end, the modes a program set and did not put back; and the cells of a
// libvterm screen as glyphs and DOS colours.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct VTermScreen;

namespace qy::e2e {

// A cell's colour as a DOS colour number 0-15, or one of these.
inline constexpr int kDefaultColour = -1;  // the terminal's own default (no SGR colour)
inline constexpr int kUnknownColour = -2;  // a palette index no DOS colour is sent as

struct Cell {
  std::string glyph;  // UTF-8; " " for an empty cell
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
};

// The printable text in terminal output once escape sequences and control bytes are
// taken out: what an output burst put on the screen, if anything.
std::string VisibleText(std::string_view bytes);

// How many bytes at the end of `bytes` are the start of a UTF-8 character whose last
// bytes have not come yet (0 to 3); 0 too where the end is not UTF-8 at all.
size_t IncompleteUtf8Tail(std::string_view bytes);

// The cell at row, col (from 1) of a libvterm screen: its glyph in UTF-8 (a blank as a
// space) and its DOS colours, bright foregrounds shown as bold counted as bright.
Cell EmulatedCell(VTermScreen* screen, int row, int col);

// What terminal output left set, in the order it came: the last state of each DEC
// private mode, the keypad mode, the scroll region, the cursor colour, and the keyboard
// protocol's pushes less its pops.
struct LeftModes {
  std::map<int, bool> modes;
  std::optional<bool> keypad_application;
  std::optional<std::string> scroll_region;
  bool cursor_colour_set = false;
  int keyboard_levels = 0;
};
LeftModes ModesLeftBy(std::string_view raw);

}  // namespace qy::e2e
