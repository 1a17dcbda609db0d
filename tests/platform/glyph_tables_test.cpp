#include "platform/glyph_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "platform/terminal_profile.h"

namespace qy {
namespace {

TEST(GlyphTables, InAUtf8LocaleEveryCodeIsItsCharacter) {
  TerminalCodes codes;
  codes.line_set_on = "{SO}";
  BuildGlyphs(true, nullptr, "qRxS", codes);
  for (int code = 1; code < 256; ++code) {
    if (code == 32) continue;
    EXPECT_EQ(codes.glyph[code], Utf8Of(static_cast<uint8_t>(code))) << code;
    EXPECT_FALSE(codes.in_line_set[code]) << code;
  }
  EXPECT_EQ(codes.glyph[0], " ");
  EXPECT_EQ(codes.glyph[32], " ");
}

// The terminal's line-drawing map decides what a line is sent as; without the set (or
// where the map lacks the letter) the ASCII stand-in is sent.
TEST(GlyphTables, TheLineDrawingMapIsUsedOnlyWhereTheTerminalHasTheSet) {
  const locale_t ascii = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(ascii, static_cast<locale_t>(0));
  TerminalCodes with_set;
  with_set.line_set_on = "{SO}";
  BuildGlyphs(false, ascii, "qRxS", with_set);
  TerminalCodes without_set;
  BuildGlyphs(false, ascii, "qRxS", without_set);
  freelocale(ascii);
  struct Glyph {
    int code;
    const char* with_set;
    bool in_set;
    const char* without_set;
  };
  const Glyph kGlyphs[] = {
      {196, "R", true, "-"},   // a line across: the map's letter q
      {179, "S", true, "|"},   // a line down: x
      {218, "+", false, "+"},  // a corner: l, which the map lacks
      {'A', "A", false, "A"},
  };
  for (const Glyph& g : kGlyphs) {
    SCOPED_TRACE(g.code);
    EXPECT_EQ(with_set.glyph[g.code], g.with_set);
    EXPECT_EQ(with_set.in_line_set[g.code], g.in_set);
    EXPECT_EQ(without_set.glyph[g.code], g.without_set);
    EXPECT_FALSE(without_set.in_line_set[g.code]);
  }
}

// Through the profile: the entry's own line-drawing map and the plain ASCII locale.
TEST(GlyphTables, PlainAsciiLocaleUsesLineDrawingAndStandIns) {
  TerminalProfile profile;
  std::string error;
  ASSERT_TRUE(ReadTerminalProfile("xterm-256color", "C", profile, error)) << error;
  const TerminalCodes& codes = profile.codes;
  EXPECT_FALSE(profile.utf8);
  EXPECT_FALSE(profile.eight_bit_input) << "typed characters are still read as UTF-8";
  EXPECT_EQ(codes.line_set_on, "\x1b(0");
  struct Glyph {
    int code;
    const char* sent;
    bool line_set;
  };
  const Glyph kGlyphs[] = {
      {'A', "A", false}, {3, "*", false},   {196, "q", true},  {205, "q", true},  {218, "l", true},
      {186, "x", true},  {188, "j", true},  {176, "#", false}, {178, "#", false}, {130, "e", false},
      {0, " ", false},   {255, " ", false}, {24, "^", false},  {127, "^", false}, {248, "f", true},
  };
  for (const auto& g : kGlyphs) {
    SCOPED_TRACE(g.code);
    EXPECT_EQ(codes.glyph[g.code], g.sent);
    EXPECT_EQ(codes.in_line_set[g.code], g.line_set);
  }
  // Never a byte the terminal could take for a control or a character of another set.
  for (int code = 0; code < 256; ++code) {
    ASSERT_EQ(codes.glyph[code].size(), 1u) << code;
    const auto byte = static_cast<unsigned char>(codes.glyph[code][0]);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << code;
  }
}

}  // namespace
}  // namespace qy
