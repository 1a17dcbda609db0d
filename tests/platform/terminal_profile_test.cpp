#include "platform/terminal_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/scoped_env.h"

namespace qy {
namespace {

using test::ScopedEnv;

// The codes read from the real terminfo entries of the terminals people have.
TEST(TerminalProfile, ColoursAndControlsFromTerminfo) {
  struct Expected {
    const char* term;
    const char* light_red;  // DOS 12
    const char* blue_background;
    bool bright_is_bold;
    bool erases_with_background;
    bool has_shapes;
  };
  const Expected kTerms[] = {
      {"xterm-256color", "\x1b[38;5;203m", "\x1b[48;5;19m", false, true, true},
      {"tmux-256color", "\x1b[38;5;203m", "\x1b[48;5;19m", false, false, true},
      {"xterm", "\x1b[31m", "\x1b[44m", true, true, true},
      {"screen", "\x1b[31m", "\x1b[44m", true, false, true},
      {"linux", "\x1b[31m", "\x1b[44m", true, true, false},
  };
  for (const auto& t : kTerms) {
    SCOPED_TRACE(t.term);
    TerminalProfile profile;
    std::string error;
    ASSERT_TRUE(ReadTerminalProfile(t.term, "C.UTF-8", profile, error)) << error;
    const TerminalCodes& codes = profile.codes;
    EXPECT_EQ(codes.foreground[12], t.light_red);
    EXPECT_EQ(codes.background[1], t.blue_background);
    EXPECT_EQ(codes.bright_is_bold, t.bright_is_bold);
    EXPECT_EQ(!codes.erase_to_end.empty(), t.erases_with_background);
    EXPECT_EQ(!codes.block_shape.empty(), t.has_shapes);
    EXPECT_EQ(codes.MoveTo(1, 1), "\x1b[1;1H");
    EXPECT_EQ(codes.MoveTo(25, 80), "\x1b[25;80H");
    EXPECT_EQ(codes.glyph[3], "\xe2\x99\xa5");
    EXPECT_FALSE(codes.in_line_set[196]);
    EXPECT_TRUE(profile.utf8);
  }
  TerminalProfile profile;
  std::string error;
  ASSERT_TRUE(ReadTerminalProfile("xterm-256color", "C.UTF-8", profile, error));
  EXPECT_EQ(profile.codes.block_shape, "\x1b[1 q");
  EXPECT_EQ(profile.codes.underline_shape, "\x1b[3 q");
  EXPECT_EQ(profile.shape_reset, "\x1b[2 q");
  EXPECT_TRUE(profile.meta_escape);
  EXPECT_EQ(profile.keypad_on, "\x1b[?1h") << "the keypad stays in numeric mode";
  EXPECT_EQ(profile.keypad_off, "\x1b[?1l");
  EXPECT_EQ(profile.cursor_colour_on, "\x1b]12;rgb:ff/5f/5f\a");
  EXPECT_EQ(profile.cursor_colour_off, "\x1b]112\a");
  EXPECT_FALSE(profile.ask_palette) << "the entry says 256 colours";
  EXPECT_EQ(profile.bell_code, "\a");
  // Every DOS colour has its own xterm palette entry.
  const int kPalette[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                            240, 63, 83, 87, 203, 207, 227, 231};
  for (int dos = 0; dos < 16; ++dos) {
    EXPECT_EQ(profile.codes.foreground[dos], "\x1b[38;5;" + std::to_string(kPalette[dos]) + "m")
        << dos;
  }
}

// What each family of terminals is sent beyond its entry: the cursor style where the
// family takes it; the cursor colour where it takes that and its reset (never where it
// would show as text), else the colour question where the answer is the only way back;
// never the keypad's application mode; xterm's Alt mode only to xterm and mlterm; the
// palette question where the entry may say too few colours. Every operating system
// control ends with BEL (rxvt shows the end of one ended by ESC backslash as text).
TEST(TerminalProfile, EachTerminalFamilyGetsTheControlsItTakes) {
  struct Expected {
    const char* term;
    bool shapes;
    bool cursor_colour;
    int asked_colour;
    bool meta_escape;
    bool ask_palette;
  };
  const Expected kTerms[] = {
      {"xterm", true, true, 0, true, true},
      {"xterm-256color", true, true, 0, true, false},
      {"xterm-kitty", true, true, 0, false, false},
      {"rxvt-unicode-256color", true, true, 0, false, false},
      {"st-256color", true, false, 12, false, false},
      {"mlterm", true, false, 10, true, true},
      {"alacritty", true, true, 0, false, false},
      {"konsole", true, false, 0, false, false},
      {"tmux-256color", true, true, 0, false, false},
      {"screen", true, false, 0, false, false},
      {"linux", false, false, 0, false, false},
  };
  for (const auto& t : kTerms) {
    SCOPED_TRACE(t.term);
    TerminalProfile profile;
    std::string error;
    ASSERT_TRUE(ReadTerminalProfile(t.term, "C.UTF-8", profile, error)) << error;
    const std::string term = t.term;
    EXPECT_EQ(!profile.codes.underline_shape.empty(), t.shapes);
    EXPECT_EQ(!profile.cursor_colour_on.empty(), t.cursor_colour);
    if (term.rfind("rxvt", 0) != 0) {
      EXPECT_EQ(profile.cursor_colour_on.empty(), profile.cursor_colour_off.empty());
    }
    EXPECT_EQ(profile.asked_colour, t.asked_colour);
    EXPECT_EQ(profile.asked_colour_on.empty(), t.asked_colour == 0);
    for (const std::string* control :
         {&profile.cursor_colour_on, &profile.cursor_colour_off, &profile.asked_colour_on}) {
      if (control->empty()) continue;
      EXPECT_EQ(control->back(), '\a') << ::testing::PrintToString(*control);
      EXPECT_EQ(control->find("\x1b\\"), std::string::npos);
    }
    EXPECT_EQ(profile.meta_escape, t.meta_escape);
    EXPECT_EQ(profile.ask_palette, t.ask_palette);
    EXPECT_EQ(profile.line_feed_is_enter, term == "alacritty") << "its keypad's Enter";
    EXPECT_EQ(profile.keypad_on.find("\x1b="), std::string::npos) << "keypad application mode";
    if (t.ask_palette) {
      EXPECT_TRUE(profile.codes.bright_is_bold);
      EXPECT_EQ(profile.wide_foreground[12], "\x1b[38;5;203m");
      EXPECT_EQ(profile.wide_background[1], "\x1b[48;5;19m");
    }
  }
  TerminalProfile profile;
  std::string error;
  ASSERT_TRUE(ReadTerminalProfile("mlterm", "C.UTF-8", profile, error)) << error;
  EXPECT_EQ(profile.asked_colour_on, "\x1b]10;rgb:ff/5f/5f\a")
      << "the default foreground, which mlterm's underline cursor is drawn in";
}

// rxvt has no reset for the cursor colour and answers no question about it; its own
// cursor is its default foreground, which it names to its children in COLORFGBG.
TEST(TerminalProfile, RxvtsCursorColourIsPutBackAsThePaletteColourColorfgbgNames) {
  struct Case {
    const char* colorfgbg;
    const char* put_back;
  };
  const Case kCases[] = {
      {"0;default;15", "\x1b]12;0\a"},
      {"15;0", "\x1b]12;15\a"},
      {"7", "\x1b]12;7\a"},
      {nullptr, ""},            // not said: the cursor stays light red
      {"default;default", ""},  // a foreground that is no palette colour
      {"16;0", ""},
      {"-1;0", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.colorfgbg ? c.colorfgbg : "(unset)");
    ScopedEnv env("COLORFGBG", c.colorfgbg);
    TerminalProfile profile;
    std::string error;
    ASSERT_TRUE(ReadTerminalProfile("rxvt-unicode-256color", "C.UTF-8", profile, error)) << error;
    EXPECT_EQ(profile.cursor_colour_on, "\x1b]12;rgb:ff/5f/5f\a");
    EXPECT_EQ(profile.cursor_colour_off, c.put_back);
  }
}

TEST(TerminalProfile, PaddingMarksAreNeverSent) {
  TerminalProfile profile;
  std::string error;
  ASSERT_TRUE(ReadTerminalProfile("vt100", "C.UTF-8", profile, error)) << error;
  // MoveTo already counts from 1, while the entry's %i adds one to each number. The result must
  // still be 3;7, and the $<5> delay must leave no trace.
  EXPECT_EQ(profile.codes.MoveTo(3, 7), "\x1b[3;7H");  // "\E[%i%p1%d;%p2%dH$<5>"
  EXPECT_EQ(profile.codes.clear_all, "\x1b[H\x1b[J");
  EXPECT_EQ(profile.codes.bold_on, "\x1b[1m");
  EXPECT_TRUE(profile.codes.bright_is_bold) << "no colours: bright ones bold";
}

// NO_COLOR set to anything but the empty text: no colour codes at all, the bright
// foregrounds bold as on a terminal without colours; unset or empty changes nothing.
TEST(TerminalProfile, NoColourGivesTheRenditionOfATerminalWithoutColours) {
  struct Case {
    const char* no_colour;
    bool refused;
  };
  const Case kCases[] = {{nullptr, false}, {"", false}, {"1", true}, {"no", true}};
  for (const char* term : {"xterm-256color", "xterm", "linux"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(term) + " NO_COLOR=" + (c.no_colour ? c.no_colour : "(unset)"));
      // Set before the profile is read, since the variable is consulted during that call.
      ScopedEnv env("NO_COLOR", c.no_colour);
      TerminalProfile profile;
      std::string error;
      ASSERT_TRUE(ReadTerminalProfile(term, "C.UTF-8", profile, error)) << error;
      const TerminalCodes& codes = profile.codes;
      // One comparison serves both outcomes: each code must be empty exactly when colour is
      // refused.
      for (const std::string& code : codes.foreground) EXPECT_EQ(code.empty(), c.refused);
      for (const std::string& code : codes.background) EXPECT_EQ(code.empty(), c.refused);
      EXPECT_FALSE(codes.bold_on.empty());
      // For xterm-256color this flag turns from false to true under NO_COLOR, and for xterm the
      // palette question, otherwise asked, is dropped.
      if (c.refused) {
        EXPECT_TRUE(codes.bright_is_bold);
        EXPECT_EQ(profile.cursor_colour_on, "") << "the cursor keeps the terminal's colour";
        EXPECT_FALSE(profile.ask_palette);
      }
    }
  }
}

// The painter writes cursor addresses and column moves itself where the entry's code
// is fixed text around decimal numbers, having checked that on sample cells only: here
// against the entry's own code for every cell. hp2621 writes the column first and
// counts from 0; vt52 and adm3a send the numbers as characters (no form: the entry's
// code is used).
TEST(TerminalProfile, DecimalFormsOfAddressesAreTheEntrysCodeForEveryCell) {
  struct Expected {
    const char* term;
    bool address_form;
    bool column_form;
  };
  const Expected kTerms[] = {
      {"xterm-256color", true, true}, {"linux", true, true},  {"ansi", true, true},
      {"tmux-256color", true, true},  {"vt100", true, false}, {"hp2621", true, true},
      {"cons25", true, true},         {"vt52", false, false}, {"adm3a", false, false},
  };
  for (const auto& t : kTerms) {
    SCOPED_TRACE(t.term);
    TerminalProfile profile;
    std::string error;
    ASSERT_TRUE(ReadTerminalProfile(t.term, "C.UTF-8", profile, error)) << error;
    const TerminalCodes& codes = profile.codes;
    const DecimalForm address = DecimalForm::Find(codes.address, 2, kRows, kColumns);
    ASSERT_EQ(address.numbers != 0, t.address_form);
    for (int row = 1; row <= kRows && address.numbers != 0; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        ASSERT_EQ(address.Make(row, column), codes.address(row, column)) << row << "," << column;
      }
    }
    ASSERT_EQ(static_cast<bool>(codes.column_code), t.column_form) << "the entry has a column move";
    if (!codes.column_code) continue;
    const DecimalForm column_form = DecimalForm::Find(
        [&](int column, int) { return codes.column_code(column); }, 1, kColumns, 0);
    ASSERT_NE(column_form.numbers, 0);
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(column_form.Make(column), codes.column_code(column)) << column;
    }
  }
}

TEST(TerminalProfile, UnknownTerminalIsRefused) {
  TerminalProfile profile;
  std::string error;
  EXPECT_FALSE(ReadTerminalProfile("no-such-terminal", "", profile, error));
  EXPECT_NE(error.find("no-such-terminal"), std::string::npos) << error;
  // Cleared so that the next check cannot be met by text left from the first refusal.
  error.clear();
  // Unlike the name above, "dumb" normally has an entry; it is refused for lacking cursor
  // addressing.
  EXPECT_FALSE(ReadTerminalProfile("dumb", "", profile, error));
  EXPECT_NE(error.find("cannot place the cursor"), std::string::npos) << error;
}

}  // namespace
}  // namespace qy
