// The glyph of each code page 437 code as one terminal is sent it, and the characters
// typed in an 8-bit character set: the tables a terminal's profile holds for its locale.
// In a UTF-8 locale every code is sent as its UTF-8 character. In another one a code is
// sent as the locale's own character where its set has it in one byte, else from the
// terminal's line-drawing set where that has it, else as a plain ASCII stand-in.
#pragma once

#include <locale.h>

#include <array>

#include "platform/terminal_codes.h"

namespace qy {

// Fills `codes.glyph` and `codes.in_line_set` for a locale (`utf8`: its character set is
// UTF-8; `locale` may be null). `line_set_pairs` is the terminal's line-drawing map, as
// pairs of the set's letter and the byte to send (terminfo's acsc); null or unused
// where `codes.line_set_on` is empty.
void BuildGlyphs(bool utf8, locale_t locale, const char* line_set_pairs, TerminalCodes& codes);

// Typed characters in an 8-bit character set: the character of each byte 128-255 in
// `high_bytes` (byte 128 first), and whether typed characters come one byte each (the
// profile's eight_bit_input). Most terminals in a locale that is plain ASCII still send
// UTF-8, so only a set in which most high bytes are characters is read a byte at a time.
bool ReadHighBytes(bool utf8, locale_t locale, std::array<char32_t, 128>& high_bytes);

}  // namespace qy
