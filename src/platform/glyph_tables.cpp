/*
 * Builds the two tables that carry characters between code page 437 and one terminal: what to send
 * for each code, and what each high byte received stands for. BuildGlyphs tries its sources for a
 * code in a fixed order and stops at the first that has it, marking the codes that need the
 * line-drawing set switched on. ReadHighBytes works the other way, asking the C library about each
 * byte under the given locale. Neither keeps state of its own; results go into the caller's
 * objects.
 */
#include "platform/glyph_tables.h"

#include <wchar.h>

#include <array>
#include <optional>
#include <string>

#include "console/cp437.h"
#include "platform/locale_glyphs.h"

namespace qy {

namespace {

// The line-drawing set's letter for a code: lines and corners (double ones drawn
// single), the solid block, and a few symbols. 0: none.
char LineSetLetter(int code) {
  switch (code) {
    case 179:
    case 186:
      return 'x';
    case 196:
    case 205:
      return 'q';
    case 218:
    case 201:
    case 213:
    case 214:
      return 'l';
    case 191:
    case 187:
    case 184:
    case 183:
      return 'k';
    case 192:
    case 200:
    case 212:
    case 211:
      return 'm';
    case 217:
    case 188:
    case 190:
    case 189:
      return 'j';
    case 195:
    case 204:
    case 198:
    case 199:
      return 't';
    case 180:
    case 185:
    case 181:
    case 182:
      return 'u';
    case 194:
    case 203:
    case 209:
    case 210:
      return 'w';
    case 193:
    case 202:
    case 207:
    case 208:
      return 'v';
    case 197:
    case 206:
    case 216:
    case 215:
      return 'n';
    case 219:
      return '0';
    case 4:
      return '`';
    case 248:
      return 'f';
    case 241:
      return 'g';
    case 242:
      return 'z';
    case 243:
      return 'y';
    case 227:
      return '{';
    case 156:
      return '}';
    case 7:
    case 249:
    case 250:
      return '~';
    case 24:
      return '-';
    case 25:
      return '.';
    case 26:
      return '+';
    case 27:
      return ',';
    default:
      return 0;
  }
}

}  // namespace

void BuildGlyphs(bool utf8, locale_t locale, const char* line_set_pairs, TerminalCodes& codes) {
  // The pairs of the line-drawing map: the set's letter, then what to send.
  std::array<char, 128> line_set{};
  // Without a map or a switch-on sequence the table stays all zero, so no code below can choose
  // the line-drawing set.
  if (const char* pairs = line_set_pairs; pairs != nullptr && !codes.line_set_on.empty()) {
    for (size_t i = 0; pairs[i] && pairs[i + 1]; i += 2) {
      line_set[static_cast<unsigned char>(pairs[i]) & 127] = pairs[i + 1];
    }
  }
  for (int code = 0; code < 256; ++code) {
    // Cleared first, so filling the same tables again leaves no old mark behind.
    codes.in_line_set[code] = false;
    if (code == 0 || code == 32) {
      codes.glyph[code].assign(1, ' ');
      continue;
    }
    if (utf8) {
      codes.glyph[code] = Utf8Of(static_cast<uint8_t>(code));
      continue;
    }
    const char32_t glyph = GlyphOf(static_cast<uint8_t>(code));
    if (glyph > 0x20 && glyph < 0x7f) {
      codes.glyph[code] = std::string(1, static_cast<char>(glyph));
      continue;
    }
    // The locale's own character, when its character set has this one in one byte.
    if (const std::optional<char> byte = LocaleByte(locale, glyph)) {
      codes.glyph[code] = std::string(1, *byte);
      continue;
    }
    // Code 205, a double horizontal line, gives 'q'; if the map pairs 'q' with a byte, that byte
    // is sent and the code marked.
    if (const char letter = LineSetLetter(code); letter != 0 && line_set[letter] != 0) {
      codes.glyph[code] = std::string(1, line_set[letter]);
      codes.in_line_set[code] = true;
      continue;
    }
    codes.glyph[code] = std::string(1, AsciiStandIn(static_cast<uint8_t>(code)));
  }
}

bool ReadHighBytes(bool utf8, locale_t locale, std::array<char32_t, 128>& high_bytes) {
  if (utf8 || locale == nullptr) return false;
  // mbrtowc follows the calling thread's locale, so the previous one must be put back before
  // returning.
  const locale_t previous = uselocale(locale);
  int characters = 0;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    // A fresh state for each byte keeps an unfinished multibyte lead from affecting the next.
    mbstate_t state{};
    // Bytes that fail leave their entry untouched, so the caller's array should start zeroed, as
    // KeyDecoder reads 0 as no character.
    if (mbrtowc(&out, &in, 1, &state) == 1 && out >= 0xa0) {
      high_bytes[byte - 0x80] = static_cast<char32_t>(out);
      ++characters;
    }
  }
  uselocale(previous);
  // Half of the 128: a set filling just A0 to FF counts 96 and passes.
  return characters >= 64;
}

}  // namespace qy
