// Typed characters that code page 437 lacks, in the nearest form it has: typographic
// quotes as ' and ", dashes as -, the ellipsis as ..., the euro sign as EUR, and
// whatever else the C library's transliteration gives (iconv to "CP437//TRANSLIT":
// ﬁ as fi, ™ as (TM), accented letters without their accents). glibc's transliteration
// depends on the LC_CTYPE locale in force, so it is done in the C.UTF-8 locale, which
// holds the widest tables, whatever the user's locale (the process's own where C.UTF-8
// is missing).
#pragma once

#include <string>

namespace qy {

// The code page 437 bytes for `glyph`, each a printable character; empty when there is
// no such form (a CJK character, an emoji). For a character code page 437 has, its one
// code.
std::string Cp437FormOf(char32_t glyph);

}  // namespace qy
