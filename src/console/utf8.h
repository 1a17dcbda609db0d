// UTF-8, strictly: the one decoder for typed characters, texts from the command line
// and texts in the source. A character is refused when its lead byte starts none
// (C0, C1 and F5 to FF among them), when it breaks off, when it takes more bytes than
// its value needs (an overlong form), and when its value is a surrogate (D800 to DFFF)
// or beyond 10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qy {

// Fed one byte at a time, as bytes arrive.
class Utf8Decoder {
 public:
  enum class Step {
    kCharacter,  // the byte completes a character: Character()
    kMore,       // the byte begins or continues a character that needs more bytes
    kRefused,    // the byte starts no character, or ends one that is refused: dropped
    kBroken,     // the byte continues no character: the one begun is dropped, and the
                 // byte is the decoder's no more (feed it again to read it on its own)
  };

  Step Add(uint8_t byte) {
    if (left_ == 0) {
      if (byte < 0x80) {
        code_ = byte;
        return Step::kCharacter;
      }
      const int extra = byte >= 0xC2 && byte <= 0xDF   ? 1
                        : byte >= 0xE0 && byte <= 0xEF ? 2
                        : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                       : 0;
      if (extra == 0) return Step::kRefused;
      left_ = extra;
      length_ = extra + 1;
      code_ = byte & (0x3F >> extra);
      return Step::kMore;
    }
    if ((byte & 0xC0) != 0x80) {
      left_ = 0;
      return Step::kBroken;
    }
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--left_ > 0) return Step::kMore;
    const bool valid = (length_ == 2 && code_ >= 0x80) ||
                       (length_ == 3 && code_ >= 0x800 && (code_ < 0xD800 || code_ > 0xDFFF)) ||
                       (length_ == 4 && code_ >= 0x10000 && code_ <= 0x10FFFF);
    return valid ? Step::kCharacter : Step::kRefused;
  }
  // The character the last kCharacter step completed.
  char32_t Character() const { return code_; }
  // A character is begun and waits for more bytes.
  bool Pending() const { return left_ > 0; }
  // Drops a character begun.
  void Reset() { left_ = 0; }

 private:
  char32_t code_ = 0;
  int left_ = 0;
  int length_ = 0;
};

// Decodes one code point at `pos` and moves past it; none for a refused one (then
// `pos` moves one byte on).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos);

// Appends the UTF-8 form of one Unicode code point.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace qy
