/*
 * Turns code page 437 text and text from outside into bytes fit for the output, and writes them
 * through a buffer. Charset works out the forms of all 256 codes once, so that appending is a
 * table lookup. SafeText and ValidText walk a text by the length NextCharacter returns, where 0
 * marks a byte that cannot be decoded. After a failed write, Output drops what it holds and throws
 * once from Flush.
 */
#include "cli/text_output.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <wchar.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "console/cp437.h"
#include "console/utf8.h"
#include "platform/locale_glyphs.h"

namespace qy::cli {

namespace {

void AppendEscape(std::string& out, char32_t unit) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit & 0xffff));
  out.append(escape);
}

}  // namespace

Charset::Charset(locale_t locale) {
  utf8_ = locale == static_cast<locale_t>(0) || LocaleIsUtf8(locale);
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<uint8_t>(code);
    const char32_t glyph = code == 0 ? U' ' : GlyphOf(byte);
    std::string text;
    if (utf8_) {
      AppendUtf8(text, glyph);
    } else if (glyph >= 0x20 && glyph < 0x7f) {
      text.push_back(static_cast<char>(glyph));
    } else if (const std::optional<char> own = LocaleByte(locale, glyph)) {
      text.push_back(*own);
    } else {
      text.push_back(AsciiStandIn(byte));
    }
    // copy adds no terminating null and stops at four bytes, so the size kept beside the bytes
    // tells where the form ends.
    text.copy(text_[code].data, sizeof text_[code].data);
    text_[code].size = static_cast<uint8_t>(text.size());
    std::string& json = json_[code];
    // The escapes go by the glyph, not the code: code 0 has a blank for its glyph, so it is a
    // plain space here too.
    if (glyph == U'"' || glyph == U'\\') {
      json = std::string("\\") + static_cast<char>(glyph);
    } else if (glyph < 0x20 || glyph == 0x7f) {
      AppendEscape(json, glyph);
    } else if (glyph < 0x7f) {
      json.push_back(static_cast<char>(glyph));
    } else if (utf8_) {
      AppendUtf8(json, glyph);
    } else {
      AppendEscape(json, glyph);  // every glyph lies in the basic plane
    }
  }
}

size_t NextCharacter(std::string_view text, size_t at, locale_t locale, char32_t& code) {
  if (locale == static_cast<locale_t>(0) || LocaleIsUtf8(locale)) {
    size_t next = at;
    const std::optional<char32_t> point = NextCodePoint(text, next);
    if (!point) return 0;
    code = *point;
    return next - at;
  }
  // mbrtowc reads by the thread's current locale, so that is switched for this one call and put
  // back before any return.
  const locale_t previous = uselocale(locale);
  mbstate_t state{};
  wchar_t wide = 0;
  size_t length = mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  uselocale(previous);
  if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) return 0;
  code = static_cast<char32_t>(wide);
  // mbrtowc gives 0 for a null character, which still takes one byte; passed on as 0, it would
  // read as a failure.
  return length == 0 ? 1 : length;
}

std::string SafeText(std::string_view text, locale_t locale, const Charset& charset) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = NextCharacter(text, at, locale, code);
    char escape[16];
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
      shown.append(escape);
      ++at;
      continue;
    }
    if (code < 0x20 || code == 0x7f) {
      const char byte = code == 0 ? '\0' : static_cast<char>(code);
      charset.Append(shown, std::string_view(&byte, 1));
    } else if (code >= 0x80 && code < 0xa0) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
      shown.append(escape);
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
  }
  return shown;
}

std::string SafeText(std::string_view text) {
  // A failed newlocale gives 0, which the call below takes as UTF-8 and which must not be freed.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  std::string shown = SafeText(text, locale, Charset(locale));
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  return shown;
}

bool ValidText(std::string_view text, locale_t locale) {
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = NextCharacter(text, at, locale, code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

namespace {

// Whether the eight bytes at `at` are all printable ASCII (32 to 126). A byte below 32
// sets its high bit in the first term, 127 in the third, one above 127 in the second;
// a borrow or carry only ever spreads from such a byte.
bool AllPlain(const char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, at, 8);
  return (((word - kOnes * 32) | word | (word + kOnes)) & kHighs) == 0;
}

}  // namespace

void Charset::Append(std::string& out, std::string_view cp437) const {
  // Room for the longest form of every byte, filled through a pointer, then cut back.
  const size_t start = out.size();
  // Three bytes hold any glyph of the basic plane in UTF-8; the one more is for the fixed
  // four-byte copy below. A single glyph of three bytes gets room for 4, and the copy fills
  // offsets 0 to 3.
  out.resize(start + cp437.size() * 3 + 1);
  char* to = out.data() + start;
  const char* at = cp437.data();
  const char* const end = at + cp437.size();
  while (at < end) {
    if (end - at >= 8 && AllPlain(at)) {
      std::memcpy(to, at, 8);
      to += 8;
      at += 8;
      continue;
    }
    const auto code = static_cast<uint8_t>(*at++);
    if (code >= 32 && code < 127) {
      *to++ = static_cast<char>(code);
      continue;
    }
    const Bytes& bytes = text_[code];
    // Four bytes are copied whatever the size; the surplus is overwritten by the next character or
    // cut off at the end.
    std::memcpy(to, bytes.data, 4);
    to += bytes.size;
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

void Charset::AppendJson(std::string& out, std::string_view cp437) const {
  // Where char is signed, a byte above 127 is negative and without the cast would index before the
  // table.
  for (char byte : cp437) out.append(json_[static_cast<uint8_t>(byte)]);
}

OutputFailed::OutputFailed(int error) : std::runtime_error(strerror(error)), error_(error) {}

void Output::Flush() {
  if (dead_) {
    buffer_.clear();
    return;
  }
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that takes 0 bytes sets no errno, so it counts as a full device instead of being
      // tried forever.
      const int error = wrote < 0 ? errno : ENOSPC;
      // Set before the throw, so that a later Flush discards its text instead of writing it after
      // a gap.
      dead_ = true;
      buffer_.clear();
      if (error == EPIPE) throw OutputClosed();
      throw OutputFailed(error);
    }
    done += static_cast<size_t>(wrote);
  }
  buffer_.clear();
}

}  // namespace qy::cli
