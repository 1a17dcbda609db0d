// Typed characters that code page 437 lacks, in the nearest form it has: typographic
// quotes as ' and ", dashes as -, the ellipsis as ..., the euro sign as EUR, and
// whatever else the C library's transliteration gives (iconv to "CP437//TRANSLIT":
// ﬁ as fi, ™ as (TM), accented letters without their accents). glibc's transliteration
// depends on the LC_CTYPE locale in force, so it is done in the C.UTF-8 locale, which
// holds the widest tables, whatever the user's locale (the process's own where C.UTF-8
// is missing). The Greek mu is the micro sign (230).
//
// Typed text never becomes a control code. The symbols code page 437 draws for the codes
// 1 to 31 and 127 come in a printable form (the bullet as *, the arrows as <- -> ^ v and
// <->, the pointers and triangles as < > ^ v, the faces as :) , the heart as <3), or in
// none (the suits, the notes, the section sign, the pilcrow, the house and the like).
#pragma once

#include <string>

namespace qy {

// The code page 437 bytes for `glyph`, each a printable character (never below 32,
// never 127); empty when there is no such form (a CJK character, an emoji, a spade). For
// a character code page 437 has at a printable code, that one code.
std::string Cp437FormOf(char32_t glyph);

}  // namespace qy
