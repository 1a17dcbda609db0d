/*
 * Walks text one code point at a time and writes code points back as bytes. Each decoding call
 * starts a fresh Utf8Decoder, so the caller's position is the only state carried between calls.
 */
#include "console/utf8.h"

namespace qy {

std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos) {
  Utf8Decoder decoder;
  for (size_t at = pos; at < text.size(); ++at) {
    switch (decoder.Add(static_cast<uint8_t>(text[at]))) {
      case Utf8Decoder::Step::kCharacter:
        pos = at + 1;
        return decoder.Character();
      case Utf8Decoder::Step::kMore:
        continue;
      case Utf8Decoder::Step::kRefused:
      case Utf8Decoder::Step::kBroken:
        break;
    }
    break;
  }
  // For E2 82 41 the position moves to 82, which is refused in turn, and the third call reads 'A'.
  ++pos;  // refused, broken off, or cut off by the text's end
  return std::nullopt;
}

// U+20AC takes the three-byte branch: E0 | 2, 80 | 02 and 80 | 2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace qy
