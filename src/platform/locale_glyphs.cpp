/*
 * Finds a single byte to show a glyph with when the output is not UTF-8. LocaleByte asks the C
 * library for the locale's own byte, and AsciiStandIn, which works from the code instead of the
 * glyph, covers every code when that yields nothing.
 */
#include "platform/locale_glyphs.h"

#include <langinfo.h>
#include <wchar.h>

#include <climits>
#include <string_view>

namespace qy {

namespace {

constexpr char kAsciiLow[33] = " @@*+++o#o#mfdd*><|!PS-|^v><L-^v";
constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA"   // 128
    "EaAooouuyOUcLYPf"   // 144
    "aiounNao?--//!<>"   // 160
    "###|++++++|+++++"   // 176
    "++++-++++++++=++"   // 192
    "+++++++++++#####"   // 208
    "aBGpSsutFOOd8fen"   // 224
    "=+><()/~o..vn2# ";  // 240
static_assert(sizeof(kAsciiHigh) == 129);

}  // namespace

bool LocaleIsUtf8(locale_t locale) {
  if (locale == static_cast<locale_t>(0)) return false;
  const std::string_view codeset = nl_langinfo_l(CODESET, locale);
  return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8";
}

std::optional<char> LocaleByte(locale_t locale, char32_t glyph) {
  if (locale == static_cast<locale_t>(0) || glyph < 0xa0) return std::nullopt;
  // wcrtomb converts for the calling thread's current locale, so that is switched here and put
  // back before the result is looked at.
  const locale_t previous = uselocale(locale);
  char bytes[MB_LEN_MAX];
  mbstate_t state{};
  const size_t length = wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
  uselocale(previous);
  // A failed conversion returns a huge length, so it is dropped together with multibyte results.
  if (length == 1 && static_cast<unsigned char>(bytes[0]) >= 0xa0) return bytes[0];
  return std::nullopt;
}

char AsciiStandIn(uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  if (code == 127) return '^';
  if (code < 127) return static_cast<char>(code);
  return kAsciiHigh[code - 128];
}

}  // namespace qy
