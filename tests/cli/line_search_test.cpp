#include "cli/line_search.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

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
