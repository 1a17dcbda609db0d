// Which lines of an entry's text a search pattern matches. Lines are code page 437
// bytes, as the replay gives them.
//
// A plain pattern is looked for as it is, byte for byte in code page 437. An extended
// regular expression is matched by RE2 against the line's UTF-8 form: RE2 runs in time
// linear in the line whatever the pattern (it has no backtracking), so a hostile
// pattern cannot stall a search, and it knows Unicode letter case. Ignoring case folds
// the letters of code page 437 that have both cases in it (A-Z, and the accented pairs
// such as e acute and E acute, a umlaut and A umlaut), and a plain pattern's letter in a
// case the code page lacks finds its other case as the extended form does (A acute
// finds a acute): the two forms agree on every letter.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qy::cli {

// Code page 437 letter case folded: the lower-case letter for an upper-case one that
// has its lower case in the code page; every other code stands for itself.
unsigned char FoldCase(unsigned char code);

class LineMatcher {
 public:
  virtual ~LineMatcher() = default;
  virtual bool Matches(std::string_view cp437_line) = 0;
  // Whether Find works: a plain pattern can be looked for in many lines at once.
  virtual bool FindsInLines() const { return false; }
  // `lines` joined by 10s (which no line holds): where the first match at or after
  // `from` begins, or npos. A match never spans two lines. A search from 0 starts on a
  // new text; later ones with the same text go on in it.
  virtual size_t Find(std::string_view /*lines*/, size_t /*from*/) {
    return std::string_view::npos;
  }
};

// `pattern` in code page 437 (a plain string). `possible` false: the pattern holds a
// character that code page 437 lacks, so no line can match.
std::unique_ptr<LineMatcher> PlainMatcher(std::string cp437_pattern, bool ignore_case,
                                          bool possible = true);
// `pattern` as typed (a plain string). Ignoring case, a character that code page 437
// lacks stands for the code whose glyph is that character in another case, as the
// extended form with case ignored takes it (A acute finds a acute, Greek capital mu the
// micro sign); one with no such code matches no line.
std::unique_ptr<LineMatcher> PlainMatcher(const std::u32string& pattern, bool ignore_case);

// `pattern` in UTF-8 (an extended regular expression). Null, with `error` set, when it
// does not compile.
std::unique_ptr<LineMatcher> RegexMatcher(const std::string& utf8_pattern, bool ignore_case,
                                          std::string& error);

}  // namespace qy::cli
