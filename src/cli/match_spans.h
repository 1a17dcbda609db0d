// Where in a line the search patterns match, for what search marks in colour and for
// -w (a match must stand between word boundaries) and several -e patterns (any of
// them). The patterns are one RE2 expression, each plain one quoted, so a match is
// found by the rules of the extended form, which match plain patterns as the plain
// search does; the line is matched in its UTF-8 form and the spans are given in its
// code page 437 bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/line_search.h"

namespace re2 {
class RE2;
}

namespace qy::cli {

class MatchSpans {
 public:
  // `patterns` in UTF-8; `extended`: each an extended regular expression, else a plain
  // string. `words`: -w. Check ok() before use; error() says why it failed.
  MatchSpans(const std::vector<std::string>& patterns, bool extended, bool ignore_case, bool words);
  ~MatchSpans();
  MatchSpans(const MatchSpans&) = delete;
  MatchSpans& operator=(const MatchSpans&) = delete;

  bool ok() const;
  const std::string& error() const { return error_; }

  // The next match in `cp437_line` that begins at or after `from`: true, with
  // [start, end) its bytes; false when there is none. A match of no bytes counts, and a
  // caller goes on at end + 1 after one.
  bool Next(std::string_view cp437_line, size_t from, size_t& start, size_t& end);

 private:
  std::unique_ptr<re2::RE2> re_;
  bool words_;
  std::string error_;
  std::string utf8_;             // the line last looked at, in UTF-8
  std::vector<size_t> offsets_;  // utf8_ offset of each of its bytes, and of its end
};

// Lines that have a match by MatchSpans.
class SpanMatcher : public LineMatcher {
 public:
  explicit SpanMatcher(MatchSpans& spans) : spans_(spans) {}
  bool Matches(std::string_view cp437_line) override {
    size_t start = 0, end = 0;
    return spans_.Next(cp437_line, 0, start, end);
  }

 private:
  MatchSpans& spans_;
};

}  // namespace qy::cli
