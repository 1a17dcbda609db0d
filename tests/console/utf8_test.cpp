#include "console/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qy {
namespace {

// Every character of a text, with 0xFFFFFFFF for each refused one.
std::vector<char32_t> Decode(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < text.size();)
    out.push_back(NextCodePoint(text, pos).value_or(0xFFFFFFFF));
  return out;
}

// The bounds of each length, and the forms that are refused: overlong ones, surrogates,
// values beyond 10FFFF, leads that start nothing. A refused character moves one byte
// on, so each of its continuation bytes is refused after it too.
TEST(Utf8, TheShortestFormOnlyAndNoSurrogates) {
  constexpr char32_t kNo = 0xFFFFFFFF;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> decoded;
  };
  const Case kCases[] = {
      {"ASCII", "a\x7f", {U'a', 0x7F}},
      {"the first two-byte value", "\xc2\x80", {0x80}},
      {"the last two-byte value", "\xdf\xbf", {0x7FF}},
      {"the first three-byte value", "\xe0\xa0\x80", {0x800}},
      {"the last value before the surrogates", "\xed\x9f\xbf", {0xD7FF}},
      {"the first value after them", "\xee\x80\x80", {0xE000}},
      {"the first four-byte value", "\xf0\x90\x80\x80", {0x10000}},
      {"the last value", "\xf4\x8f\xbf\xbf", {0x10FFFF}},
      {"overlong slash in two bytes", "\xc0\xaf", {kNo, kNo}},
      {"overlong slash in three bytes", "\xe0\x80\xaf", {kNo, kNo, kNo}},
      {"overlong slash in four bytes", "\xf0\x80\x80\xaf", {kNo, kNo, kNo, kNo}},
      {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", {kNo, kNo, kNo}},
      {"the first surrogate", "\xed\xa0\x80", {kNo, kNo, kNo}},
      {"the last surrogate", "\xed\xbf\xbf", {kNo, kNo, kNo}},
      {"beyond 10FFFF", "\xf4\x90\x80\x80", {kNo, kNo, kNo, kNo}},
      {"a lead that starts nothing", "\xf5\x80", {kNo, kNo}},
      {"cut off by the text's end", "\xe2\x99", {kNo, kNo}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.decoded);
  }
}

// The same decoder fed a byte at a time, as typed characters arrive.
TEST(Utf8, FedAByteAtATime) {
  using Step = Utf8Decoder::Step;
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.Add(0xe2), Step::kMore);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Add(0x99), Step::kMore);
  EXPECT_EQ(decoder.Add(0xa5), Step::kCharacter);
  EXPECT_EQ(decoder.Character(), U'\u2665');
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Add(0xc3), Step::kMore);
  EXPECT_EQ(decoder.Add('A'), Step::kBroken) << "a character broken off";
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Add('A'), Step::kCharacter);
  EXPECT_EQ(decoder.Add(0xed), Step::kMore);
  EXPECT_EQ(decoder.Add(0xa0), Step::kMore);
  EXPECT_EQ(decoder.Add(0x80), Step::kRefused) << "a surrogate";
  EXPECT_EQ(decoder.Add(0xa9), Step::kRefused) << "a lone continuation byte";
  EXPECT_EQ(decoder.Add(0xc3), Step::kMore);
  decoder.Reset();
  EXPECT_EQ(decoder.Add(0xa9), Step::kRefused) << "the character begun was dropped";
}

TEST(Utf8, AMalformedCharacterMovesOneByteOn) {
  const std::string bad = "\xc3(\xa9z";
  size_t pos = 0;
  EXPECT_FALSE(NextCodePoint(bad, pos).has_value());
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(NextCodePoint(bad, pos), std::optional<char32_t>(U'('));
  EXPECT_FALSE(NextCodePoint(bad, pos).has_value()) << "a lone continuation byte";
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(NextCodePoint(bad, pos), std::optional<char32_t>(U'z'));
}

}  // namespace
}  // namespace qy
