/*
 * Finds matches by running one compiled RE2 alternation over a UTF-8 copy of the line, then
 * translating the hit back to code page 437 byte positions. The constructor compiles once, while
 * Next rebuilds the copy and its offset table in members on each call, so one object cannot serve
 * two threads at once.
 */
#include "cli/match_spans.h"

#include <re2/re2.h>

#include "console/cp437.h"
#include "console/utf8.h"

namespace qy::cli {

namespace {

// A byte of a word: a letter or digit of code page 437, or '_'.
bool IsWordCode(unsigned char code) {
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
      (code >= 'a' && code <= 'z') || code == '_') {
    return true;
  }
  return (code >= 128 && code <= 154) || (code >= 159 && code <= 167) ||
         (code >= 224 && code <= 235) || code == 238;
}

}  // namespace

MatchSpans::MatchSpans(const std::vector<std::string>& patterns, bool extended, bool ignore_case,
                       bool words)
    : words_(words) {
  std::string joined;
  for (const std::string& pattern : patterns) {
    // An empty first pattern leaves "()", so the separator still goes in before the second.
    if (!joined.empty()) joined += '|';
    joined += '(';
    joined += extended ? pattern : RE2::QuoteMeta(pattern);
    joined += ')';
  }
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_posix_syntax(true);
  // RE2 heeds this option and the next only while posix_syntax is on.
  options.set_perl_classes(true);
  options.set_word_boundary(true);
  options.set_case_sensitive(!ignore_case);
  options.set_log_errors(false);
  options.set_never_nl(true);
  re_ = std::make_unique<RE2>(joined, options);
  if (!re_->ok()) error_ = re_->error();
}

MatchSpans::~MatchSpans() = default;

bool MatchSpans::ok() const { return re_->ok(); }

bool MatchSpans::Next(std::string_view line, size_t from, size_t& start, size_t& end) {
  utf8_.clear();
  offsets_.clear();
  for (const char byte : line) {
    offsets_.push_back(utf8_.size());
    const auto code = static_cast<uint8_t>(byte);
    AppendUtf8(utf8_, code == 0 ? U' ' : GlyphOf(code));
  }
  // The extra entry lets a match end, or an empty match begin, at line.size().
  offsets_.push_back(utf8_.size());
  // The code page 437 byte at a UTF-8 offset (one that begins a character).
  const auto byte_at = [&](size_t offset) {
    // Offsets strictly increase, so halving finds the byte: with offsets 0, 2, 3, offset 2 gives
    // 1.
    size_t low = 0, high = line.size();
    while (low < high) {
      const size_t mid = (low + high) / 2;
      if (offsets_[mid] < offset) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  };
  for (size_t at = from; at <= line.size(); ++at) {
    re2::StringPiece match;
    // The whole text goes in with a start offset, so ^ and \b still see what precedes it.
    if (!re_->Match(utf8_, offsets_[at], utf8_.size(), RE2::UNANCHORED, &match, 1)) return false;
    start = byte_at(static_cast<size_t>(match.data() - utf8_.data()));
    end = byte_at(static_cast<size_t>(match.data() - utf8_.data()) + match.size());
    if (!words_) return true;
    const bool before = start > 0 && IsWordCode(static_cast<unsigned char>(line[start - 1]));
    const bool after = end < line.size() && IsWordCode(static_cast<unsigned char>(line[end]));
    if (!before && !after) return true;
    // Looking for "a" in "aa a", starts 0 and 1 are refused and 3 is taken.
    at = start;  // and look again from the next byte
  }
  return false;
}

}  // namespace qy::cli
