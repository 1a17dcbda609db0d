/*
 * Turns typed text, arriving in pieces in the locale's character set, into the bytes that are
 * stored. Between calls it keeps the bytes of an unfinished character and whether a CR came last,
 * so pieces must be added in order, the final one with `last` set.
 */
#include "cli/typed_text.h"

#include "cli/text_output.h"
#include "platform/transliteration.h"

namespace qy::cli {

namespace {

constexpr char kEnter = 13;
constexpr char kBackStep = 29;

}  // namespace

void TypedText::Add(std::string_view piece, bool last, std::string& stored) {
  std::string joined;
  if (!waiting_.empty()) {
    joined = waiting_ + std::string(piece);
    waiting_.clear();
    piece = joined;
  }
  for (size_t at = 0; at < piece.size();) {
    char32_t code = 0;
    const size_t length = NextCharacter(piece, at, locale_, code);
    if (length == 0) {
      // No valid character starts here: the start of one cut off, or not text at all.
      if (!last && piece.size() - at < 4) {
        // Of é in UTF-8 (C3 A9), a C3 that ends a piece waits here and is put before the next one.
        waiting_.assign(piece.substr(at));
        return;
      }
      ++left_out_;
      ++at;
      after_cr_ = false;
      continue;
    }
    at += length;
    // CR LF gives one Enter, even when split across two pieces.
    const bool lf_after_cr = code == U'\n' && after_cr_;
    after_cr_ = code == U'\r';
    if (lf_after_cr) continue;
    if (code == U'\n' || code == U'\r') {
      stored.push_back(kEnter);
    } else if (code == 8 || code == 127) {
      stored.push_back(kBackStep);
    } else if (code == 0 || code == 26 || code == 27) {
      ++left_out_;
    } else if (code < 32) {
      stored.push_back(static_cast<char>(code));  // as the control key types it
    } else {
      const std::string form = Cp437FormOf(code);
      if (form.empty()) {
        ++left_out_;
      } else {
        stored += form;
      }
    }
  }
}

}  // namespace qy::cli
