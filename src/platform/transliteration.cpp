#include "platform/transliteration.h"

#include <iconv.h>
#include <locale.h>

#include <array>
#include <string_view>

#include "console/cp437.h"
#include "console/utf8.h"

namespace qy {

namespace {

// The forms chosen here rather than left to the library (which gives -- for the em
// dash, and may lack some of these in a small locale).
std::string_view FixedForm(char32_t glyph) {
  switch (glyph) {
    case U'\u2018':
    case U'\u2019':
    case U'\u201A':
    case U'\u201B':
    case U'\u2032':
      return "'";
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
    case U'\u201F':
    case U'\u2033':
      return "\"";
    case U'\u2010':
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2015':
    case U'\u2212':
      return "-";
    case U'\u2026':
      return "...";
    case U'\u20AC':
      return "EUR";
    case U'\u03BC':  // the Greek letter mu, as the micro sign
      return "\xE6";
    default:
      return {};
  }
}

// Code page 437 draws a glyph for every control code, but typed text never becomes a
// control code: the character whose glyph it is comes in a printable form, or in none
// (then it rings the bell, as one code page 437 lacks). Indexed by code, 127 last.
constexpr std::array<std::string_view, 33> kControlGlyphForms = {
    "",     // 0, the blank: never a glyph of its own
    ":)",   // 1 white smiling face
    ":)",   // 2 black smiling face
    "<3",   // 3 heart
    "",     // 4 diamond
    "",     // 5 club
    "",     // 6 spade
    "*",    // 7 bullet
    "",     // 8 inverse bullet
    "o",    // 9 white circle
    "",     // 10 inverse white circle
    "",     // 11 male sign
    "",     // 12 female sign
    "",     // 13 eighth note
    "",     // 14 beamed eighth notes
    "*",    // 15 sun with rays
    ">",    // 16 right-pointing pointer
    "<",    // 17 left-pointing pointer
    "",     // 18 up down arrow
    "!!",   // 19 double exclamation mark
    "",     // 20 pilcrow
    "",     // 21 section sign
    "",     // 22 black rectangle
    "",     // 23 up down arrow with base
    "^",    // 24 up arrow
    "v",    // 25 down arrow
    "->",   // 26 right arrow
    "<-",   // 27 left arrow
    "",     // 28 right angle
    "<->",  // 29 left right arrow
    "^",    // 30 up-pointing triangle
    "v",    // 31 down-pointing triangle
    "",     // 127 house
};

std::string Utf8(char32_t glyph) {
  std::string out;
  AppendUtf8(out, glyph);
  return out;
}

// One converter for the program's life, and the locale its tables come from.
struct Converter {
  Converter()
      : locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)),
        cd(iconv_open("CP437//TRANSLIT", "UTF-8")) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    if (locale != nullptr) freelocale(locale);
  }
  locale_t locale;
  iconv_t cd;
};

std::string Transliterated(char32_t glyph) {
  static Converter converter;
  if (converter.cd == reinterpret_cast<iconv_t>(-1)) return {};
  const locale_t before = converter.locale ? uselocale(converter.locale) : nullptr;
  std::string in = Utf8(glyph);
  char out[32];
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out;
  size_t out_left = sizeof out;
  iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state
  const size_t result = iconv(converter.cd, &in_at, &in_left, &out_at, &out_left);
  if (before != nullptr) uselocale(before);
  if (result == static_cast<size_t>(-1) || in_left != 0) return {};
  std::string form(out, static_cast<size_t>(out_at - out));
  // The library's ? stands for no form at all.
  if (form.empty() || form == "?") return {};
  for (char byte : form) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 32 || code == 127) return {};
  }
  return form;
}

}  // namespace

std::string Cp437FormOf(char32_t glyph) {
  if (const auto code = CodeOf(glyph)) {
    if (*code < 32) return std::string(kControlGlyphForms[*code]);
    if (*code == 127) return std::string(kControlGlyphForms[32]);
    return std::string(1, static_cast<char>(*code));
  }
  if (const std::string_view fixed = FixedForm(glyph); !fixed.empty()) return std::string(fixed);
  return Transliterated(glyph);
}

}  // namespace qy
