// What the commands print: code page 437 text as the screen shows it, in UTF-8 or in
// the locale's own character set, through a buffered standard output that tells a
// reader that went away (a closed pipe) from a write that failed.
#pragma once

#include <locale.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qy::cli {

// Code page 437 bytes as characters of the output's character set. In UTF-8 each code
// is its glyph; in any other set the locale's character for the glyph where the set has
// it, else an ASCII stand-in (as the terminal shows it there). Codes 0 and 32 are
// blanks.
class Charset {
 public:
  // `locale` 0 or a locale whose set is UTF-8: UTF-8.
  explicit Charset(locale_t locale);
  static Charset Utf8() { return Charset(static_cast<locale_t>(0)); }

  bool utf8() const { return utf8_; }
  void Append(std::string& out, std::string_view cp437) const;
  // As a JSON string's content: quotes, backslashes and control characters escaped. In
  // UTF-8 the glyphs stand as themselves, otherwise as \u escapes, so the document is
  // plain ASCII and reads the same in any set.
  void AppendJson(std::string& out, std::string_view cp437) const;

 private:
  struct Bytes {
    char data[4];
    uint8_t size;
  };
  bool utf8_ = true;
  std::array<Bytes, 256> text_;
  std::array<std::string, 256> json_;
};

// A message as standard error shows it, safe on any terminal whatever an argument in it
// held: a control character (0 to 31 and 127) becomes its code page 437 glyph in
// `charset`, as in text from the diary's files (Esc the arrow ←); one of 128 to 159 becomes
// \u and its four hex digits; a byte that is not valid text in `locale` (0 for UTF-8)
// becomes \x and its two hex digits. Every other character stays as it was typed.
std::string SafeText(std::string_view text, locale_t locale, const Charset& charset);
// The same in the locale the environment names, for messages before a command runs.
std::string SafeText(std::string_view text);
// The length of the character at `at` of `text` in `locale` (0 for UTF-8), with its
// code; 0 for a byte that begins no valid character there.
size_t NextCharacter(std::string_view text, size_t at, locale_t locale, char32_t& code);
// Whether `text` is valid text in `locale` (0 for UTF-8), for a message that says so.
bool ValidText(std::string_view text, locale_t locale);

// The reader of the output went away (EPIPE): the command stops quietly.
class OutputClosed : public std::exception {};

// A write that failed for another reason; `error` is the errno.
class OutputFailed : public std::runtime_error {
 public:
  explicit OutputFailed(int error);
  int error() const { return error_; }

 private:
  int error_;
};

// Writes to a file descriptor in blocks of 64 KB. Write and Flush throw OutputClosed or
// OutputFailed; after either, nothing more is written.
class Output {
 public:
  // The buffer never grows beyond a block and a line: how much a command holds does
  // not depend on how much it writes.
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(kBlock + 4096); }
  ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The buffer to append to; Written() sends it on once it is large.
  std::string& buffer() { return buffer_; }
  void Written() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Write(std::string_view text) {
    buffer_.append(text);
    Written();
  }
  void Flush();

 private:
  static constexpr size_t kBlock = 64 * 1024;
  int fd_;
  std::string buffer_;
  bool dead_ = false;
};

}  // namespace qy::cli
