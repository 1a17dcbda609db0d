// Code page 437 glyphs in a locale whose character set is not UTF-8: the locale's own
// one-byte character where its set has the glyph, else a plain ASCII stand-in. The
// terminal shows the screen this way, and the commands that print a diary's text write
// it this way, so both show a glyph alike.
#pragma once

#include <locale.h>

#include <cstdint>
#include <optional>

namespace qy {

// Whether the locale's character set is UTF-8.
bool LocaleIsUtf8(locale_t locale);

// The byte (0xa0 or above) that stands for `glyph` in the locale's character set, when
// the set has it in one byte.
std::optional<char> LocaleByte(locale_t locale, char32_t glyph);

// An ASCII character for a code: the heart is '*', so a frame of hearts is a frame of
// stars; shades and blocks are '#'; lines and corners '-', '|', '+'; letters lose their
// accents. Printable ASCII stands for itself.
char AsciiStandIn(uint8_t code);

}  // namespace qy
