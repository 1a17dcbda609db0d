#include "cli/line_search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/utf8.h"

namespace qy::cli {
namespace {

// Every code page 437 letter whose glyph has its other case in the code page folds to
// the same code as that one (checked against Unicode's own pairs, written out here).
TEST(LineSearch, FoldsTheCaseOfEveryLetterPairOfTheCodePage) {
  const std::pair<char32_t, char32_t> kUnicodePairs[] = {
      {U'Ç', U'ç'}, {U'Ü', U'ü'}, {U'É', U'é'}, {U'Ä', U'ä'}, {U'Å', U'å'},
      {U'Æ', U'æ'}, {U'Ö', U'ö'}, {U'Ñ', U'ñ'}, {U'Σ', U'σ'}, {U'Φ', U'φ'}};
  for (const auto& [upper, lower] : kUnicodePairs) {
    const auto up = CodeOf(upper), low = CodeOf(lower);
    ASSERT_TRUE(up && low);
    EXPECT_EQ(FoldCase(*up), *low);
    EXPECT_EQ(FoldCase(*low), *low);
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    EXPECT_EQ(FoldCase(static_cast<unsigned char>(letter)), letter + 32);
  }
  // Letters without their other case in the code page, and everything else, stay.
  for (char32_t alone : {U'â', U'ß', U'Γ', U'π', U'1', U'♥'}) {
    const auto code = CodeOf(alone);
    ASSERT_TRUE(code);
    EXPECT_EQ(FoldCase(*code), *code);
  }
}

TEST(LineSearch, PlainAndExtendedPatterns) {
  struct Case {
    const char* what;
    bool extended;
    bool ignore_case;
    std::string pattern;  // UTF-8 for an extended one, code page 437 for a plain one
    std::string line;     // code page 437
    bool matches;
  };
  const Case kCases[] = {
      {"plain", false, false, "fox", "the quick fox", true},
      {"plain counts case", false, false, "Fox", "the quick fox", false},
      {"plain -i", false, true, "FOX", "the quick fox", true},
      {"plain -i folds accents", false, true, "\x90T\x90", "l'\x82t\x82", true},
      {"plain has no special characters", false, false, "a.c", "abc", false},
      {"plain .", false, false, "a.c", "a.c", true},
      {"an empty pattern matches every line", false, false, "", "", true},
      {"extended", true, false, "qu?ick|slow", "the quick fox", true},
      {"extended anchors", true, false, "^fox", "the quick fox", false},
      {"extended sees glyphs", true, false, "caf(é|e)$", "caf\x82", true},
      {"extended -i folds accents", true, true, "ÉTÉ", "l'\x82t\x82", true},
      {"extended counts case", true, false, "ÉTÉ", "l'\x82t\x82", false},
      {"extended classes", true, false, "[[:digit:]]{2}", "a 42 b", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto matcher = c.extended ? RegexMatcher(c.pattern, c.ignore_case, error)
                              : PlainMatcher(c.pattern, c.ignore_case);
    ASSERT_TRUE(matcher) << error;
    EXPECT_EQ(matcher->Matches(c.line), c.matches);
  }
  EXPECT_FALSE(PlainMatcher("x", false, false)->Matches("x"));  // a pattern no line holds
}

// Ignoring case, a plain pattern of one character matches exactly the codes the
// extended form matches: for every glyph of the code page, and for the letters around
// it that the code page lacks (accented capitals, Greek, the Kelvin and Ohm signs, the
// long s, the capital sharp s), whose other case it may have.
TEST(LineSearch, PlainAndExtendedAgreeOnCaseForEveryLetter) {
  // No line holds a 10: it ends lines.
  std::vector<char32_t> points;
  for (int code = 1; code < 256; ++code) {
    if (code != 10) points.push_back(GlyphOf(static_cast<uint8_t>(code)));
  }
  for (char32_t point = 0xC0; point < 0x250; ++point) points.push_back(point);
  for (char32_t point = 0x370; point < 0x400; ++point) points.push_back(point);
  for (char32_t point : {0x1E9E, 0x2126, 0x212A, 0x212B}) points.push_back(point);
  int found_outside = 0;
  for (char32_t point : points) {
    std::string utf8;
    AppendUtf8(utf8, point);
    SCOPED_TRACE(utf8);
    std::string error;
    const auto extended = RegexMatcher(RE2::QuoteMeta(utf8), true, error);
    ASSERT_TRUE(extended) << error;
    const auto plain = PlainMatcher(std::u32string(1, point), true);
    for (int code = 1; code < 256; ++code) {
      if (code == 10) continue;
      const std::string line(1, static_cast<char>(code));
      ASSERT_EQ(plain->Matches(line), extended->Matches(line)) << "code " << code;
      if (!CodeOf(point) && plain->Matches(line)) ++found_outside;
    }
  }
  EXPECT_GT(found_outside, 20);  // Á finds á, Μ finds µ, ...
}

// The lines Find gives, looking at many lines at once as the search does: each line
// with a match once, in order.
std::vector<size_t> FoundLines(LineMatcher& matcher, const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + '\n';
  std::vector<size_t> found;
  size_t from = 0;
  for (size_t hit; (hit = matcher.Find(joined, from)) < joined.size();) {
    const size_t start = hit == 0 ? 0 : joined.rfind('\n', hit - 1) + 1;
    found.push_back(static_cast<size_t>(std::count(joined.begin(), joined.begin() + start, '\n')));
    from = joined.find('\n', hit) + 1;
  }
  return found;
}

// An extended pattern matches, in many lines at once, exactly the lines RE2 matches one
// by one in their UTF-8 form, whether the matcher reads UTF-8 or (for a pattern that
// reads alike) the code page's bytes: lines with every code but 10, anchors, word
// edges, classes, empty matches, letter case.
TEST(LineSearch, AnExpressionFindsInManyLinesWhatItMatchesInEachLine) {
  std::mt19937 random(11);
  const std::string pieces[] = {"ab",   "a",    "b",  " ", "Ab",   "\x82", "\x90", "\x01",
                                "\x7f", "\xff", "x1", ".", "\x1b", "\xe0", "\x14", "-"};
  std::vector<std::string> lines;
  for (int n = 0; n < 400; ++n) {
    std::string line;
    for (int k = static_cast<int>(random() % 9); k > 0; --k) line += pieces[random() % 16];
    lines.push_back(line);
  }
  const char* const kPatterns[] = {
      "ab", "^a", "b$", "^$", "\\bab\\b", "\\Bb", "a.b", "[^ab ]", "x*", "a|^b", "\\W",
      "[[:cntrl:]]", "[[:print:]]+$", "é", "É", "[é-ü]", "\\x{e9}", "[[:upper:]]", ".{3}", "^.$",
      "\\s", "\\S+", "[ -~]+", "^[^ ]*$",
      // with a text every match begins with, found first as a plain pattern
      "ab(b|a)", "abA*", "Ab+", "ab?", "ab{2}", "ab\\b", "ab$", "a b", "x1.", "ab|b", "ab[]a]",
      "ab[^a]|a", "Ab(a|)", "ab\\B", "(ab)b"};
  for (const char* pattern : kPatterns) {
    for (const bool ignore_case : {false, true}) {
      SCOPED_TRACE(std::string(pattern) + (ignore_case ? " -i" : ""));
      RE2::Options options;
      options.set_posix_syntax(true);
      options.set_perl_classes(true);
      options.set_word_boundary(true);
      options.set_case_sensitive(!ignore_case);
      const RE2 oracle(pattern, options);
      ASSERT_TRUE(oracle.ok());
      std::vector<size_t> expected;
      for (size_t n = 0; n < lines.size(); ++n) {
        std::string utf8;
        for (char byte : lines[n]) utf8 += Utf8Of(static_cast<uint8_t>(byte));
        if (RE2::PartialMatch(utf8, oracle)) expected.push_back(n);
      }
      std::string error;
      auto matcher = RegexMatcher(pattern, ignore_case, error);
      ASSERT_TRUE(matcher) << error;
      EXPECT_EQ(FoundLines(*matcher, lines), expected);
      for (size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(matcher->Matches(lines[n]),
                  std::find(expected.begin(), expected.end(), n) != expected.end());
      }
    }
  }
}

// A plain pattern is found where a search of the folded text finds it, from any
// offset, whatever the lengths around the sixteen-byte blocks it is looked for in.
TEST(LineSearch, APlainPatternIsFoundWhereItStands) {
  std::mt19937 random(5);
  const char alphabet[] = {'a', 'A', 'b', '\x82', '\x90', ' ', '\n', 'z'};
  const auto text_of = [&](size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % 8]);
    return text;
  };
  const auto folded = [](std::string text) {
    for (char& c : text) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = text_of(random() % 70);
    std::string pattern = text_of(1 + random() % 4);
    pattern.erase(std::remove(pattern.begin(), pattern.end(), '\n'), pattern.end());
    const size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    for (const bool ignore_case : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "'" << text << "' '" << pattern << "' from " << from
                                        << (ignore_case ? " -i" : ""));
      const size_t expected =
          ignore_case ? folded(text).find(folded(pattern), from) : text.find(pattern, from);
      EXPECT_EQ(PlainMatcher(pattern, ignore_case)->Find(text, from), expected);
    }
  }
}

TEST(LineSearch, ABadExpressionIsRefused) {
  std::string error;
  EXPECT_EQ(RegexMatcher("(unclosed", false, error), nullptr);
  EXPECT_FALSE(error.empty());
}

// The classic pattern that makes a backtracking matcher take exponential time: here it
// is answered at once, since the matcher's time is linear in the line.
TEST(LineSearch, AHostilePatternCannotStallTheSearch) {
  std::string error;
  auto matcher = RegexMatcher("(a+)+$", false, error);
  ASSERT_TRUE(matcher) << error;
  EXPECT_FALSE(matcher->Matches(std::string(80, 'a') + "!"));
}

}  // namespace
}  // namespace qy::cli
