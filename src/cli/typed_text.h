// Text from the shell as the writer would have stored it typed: each character as the
// key that types it, in code page 437. A line end (LF, CR LF or a lone CR) is Enter,
// byte 13; Tab is 9; Backspace (8 or 127) is the writer's step back, 29; a character
// code page 437 lacks becomes its nearest form there, the writer's own rule
// (platform/transliteration.h). What the writer would not store is left out and
// counted: a character with no such form, a byte that is not valid text, and the keys
// that store nothing (NUL, Ctrl-Z, Esc).
#pragma once

#include <locale.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qy::cli {

class TypedText {
 public:
  // `locale`: the character set the text is in (0 for UTF-8).
  explicit TypedText(locale_t locale) : locale_(locale) {}

  // The stored bytes for the next piece of the text, appended to `stored`. A character
  // cut at the piece's end waits for the next piece, or for `last`.
  void Add(std::string_view piece, bool last, std::string& stored);
  // The characters left out so far.
  size_t left_out() const { return left_out_; }

 private:
  locale_t locale_;
  std::string waiting_;    // the start of a character cut at a piece's end
  bool after_cr_ = false;  // the last character was a CR: an LF next ends no new line
  size_t left_out_ = 0;
};

}  // namespace qy::cli
