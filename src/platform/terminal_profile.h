// A terminal's profile: what its terminfo entry and the locale say about it, read once
// at start. The entry is the source of every control sequence sent; it is turned into a
// table of ready strings (TerminalCodes) for the painter, and the controls the tty sends
// itself (keypad, bell, cursor style and colour, the palette question).
#pragma once

#include <array>
#include <string>

#include "platform/terminal_codes.h"

namespace qy {

// Everything read from a terminal's terminfo entry and the locale.
struct TerminalProfile {
  TerminalCodes codes;
  std::string keypad_on;  // keypad transmit
  std::string keypad_off;
  std::string bell_code;
  std::string shape_reset;        // back to the terminal's default cursor shape
  std::string cursor_colour_on;   // the cursor in the working colour; empty: not taken
  std::string cursor_colour_off;  // back to the terminal's own cursor colour; may be empty
                                  // where that is not known (rxvt)
  // Where the terminal has no control that puts its own colour back: the colour that
  // is asked for at start (OSC asked_colour ; ?): 12, the cursor's; 10, the default
  // foreground; 0: none. Once the answer has come, asked_colour_on is sent, and the
  // answer is sent back at the end.
  int asked_colour = 0;
  std::string asked_colour_on;
  // The entry says fewer than 256 colours, but the terminal may draw them: it is asked
  // for palette colour 255, and the codes below are used once it answers.
  bool ask_palette = false;
  std::array<std::string, 16> wide_foreground;
  std::array<std::string, 8> wide_background;
  bool meta_escape = false;         // xterm: Alt sends Esc and the key (mode 1036)
  bool line_feed_is_enter = false;  // the keypad's Enter comes as byte 10 (alacritty)
  int entry_rows = 0;               // the entry's size, for when the tty cannot say
  int entry_columns = 0;
  bool utf8 = true;                        // the locale's character set is UTF-8
  bool eight_bit_input = false;            // typed characters come one byte each
  std::array<char32_t, 128> high_bytes{};  // their characters, byte 128 first
};

// Reads terminal type `term` from terminfo and the character set of locale
// `locale_name` (empty: the environment's); with NO_COLOR set and not empty, no
// colours. False with `error` set when the type is unknown or cannot place the cursor.
bool ReadTerminalProfile(const std::string& term, const std::string& locale_name,
                         TerminalProfile& profile, std::string& error);

}  // namespace qy
