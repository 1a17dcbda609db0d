/*
 * Checks the code page 437 conversions in both directions against a glyph table read from disk.
 * The first test takes that table as its reference and holds GlyphOf, Utf8Of and NextCodePoint to
 * it for each of the 256 codes. The round trips then need no table, and the last test pins literal
 * texts and two kinds of text that cannot be converted.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qy {
namespace {

// The code point of each code's glyph, from the measured table in tests/data ("03 U+2665 ♥").
std::array<char32_t, 256> TableFromFile() {
  std::array<char32_t, 256> table{};
  std::array<bool, 256> seen{};
  std::ifstream in(std::string(QY_TEST_DATA) + "/cp437.txt");
  EXPECT_TRUE(in) << "cannot read cp437.txt";
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, point;
    fields >> code >> point;
    EXPECT_EQ(point.rfind("U+", 0), 0u) << line;
    const int index = std::stoi(code, nullptr, 16);
    // For the line "03 U+2665" the index is 3, and substr(2) drops the "U+" so that 2665 is read
    // as hexadecimal.
    table[index] = static_cast<char32_t>(std::stoul(point.substr(2), nullptr, 16));
    seen[index] = true;
  }
  // A code the file leaves out would otherwise stay 0 in the table and pass for a measured value.
  for (int code = 0; code < 256; ++code) EXPECT_TRUE(seen[code]) << "code " << code << " missing";
  return table;
}

TEST(Cp437, EveryGlyphMatchesTheTable) {
  const auto table = TableFromFile();
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(static_cast<uint32_t>(GlyphOf(static_cast<uint8_t>(code))),
              static_cast<uint32_t>(table[code]));
    // Utf8Of encodes that glyph.
    const std::string utf8 = Utf8Of(static_cast<uint8_t>(code));
    size_t pos = 0;
    const auto decoded = NextCodePoint(utf8, pos);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(static_cast<uint32_t>(*decoded), static_cast<uint32_t>(table[code]));
    // The one code point must use up the whole string; bytes left over would mean that more was
    // encoded than the glyph.
    EXPECT_EQ(pos, utf8.size());
  }
}

TEST(Cp437, CodesRoundTripThroughUtf8) {
  std::string every;
  for (int code = 1; code < 256; ++code) every.push_back(static_cast<char>(code));
  EXPECT_EQ(Cp437FromUtf8(Utf8FromCp437(every)), every);
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(CodeOf(GlyphOf(static_cast<uint8_t>(code))), static_cast<uint8_t>(code));
  }
  // Code 0 shows as a blank, and a blank is code 32.
  EXPECT_EQ(Utf8FromCp437(std::string(1, '\0')), " ");
  EXPECT_EQ(Cp437FromUtf8(" "), " ");
}

TEST(Cp437, TextsWrittenInUtf8) {
  EXPECT_EQ(Cp437FromUtf8("┌─┐"), "\xda\xc4\xbf");
  EXPECT_EQ(Cp437FromUtf8("♥é░"), "\x03\x82\xb0");
  EXPECT_EQ(Utf8FromCp437("\x03\x82\xb0"), "♥é░");
  EXPECT_THROW(Cp437FromUtf8("€"), std::invalid_argument);
  EXPECT_THROW(Cp437FromUtf8("\xc3"), std::invalid_argument) << "a character cut off";
  EXPECT_FALSE(CodeOf(U'€').has_value());
}

}  // namespace
}  // namespace qy
