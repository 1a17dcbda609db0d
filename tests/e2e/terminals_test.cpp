// Longer than 500 lines: the terminal matrix and the kitty cases share the locale and
// screen checks above them, which a split would have to carry into a header.
// The diary on the terminals people have, on the real binary: xterm, tmux, screen and
// the Linux console, each under a UTF-8 locale and under plain ASCII (and Latin-1,
// where the machine has such a locale or can make one); and a terminal that speaks
// the kitty keyboard protocol, which the emulator is made to answer for.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"
#include "support/skip.h"

namespace qy::e2e {
namespace {

// ---------------------------------------------------------------------------------
// What the bytes sent leave in the terminal

// Whether the line-drawing set is still in force at the end of `out`: shifted out to
// G1 (SO without a later SI), or designated into G0 (ESC ( 0 without a later ESC ( B).
bool LineSetLeftOn(std::string_view out) {
  bool shifted_out = false;
  bool g0_lines = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x0e') shifted_out = true;
    if (out[i] == '\x0f') shifted_out = false;
    if (out.substr(i, 2) == "\x1b(" && i + 2 < out.size()) g0_lines = out[i + 2] == '0';
  }
  return shifted_out || g0_lines;
}

// The keyboard protocol's pushes ('+') and pops ('-') in the order sent.
std::string KittyPushesAndPops(std::string_view out) {
  std::string events;
  for (size_t at = out.find("\x1b["); at != std::string_view::npos;
       at = out.find("\x1b[", at + 2)) {
    const char leader = at + 2 < out.size() ? out[at + 2] : 0;
    if (leader != '>' && leader != '<') continue;
    size_t end = at + 3;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    if (end < out.size() && out[end] == 'u') events += leader == '>' ? '+' : '-';
  }
  return events;
}

// The flags of the last push ("CSI > flags u"), or -1.
int KittyFlagsPushed(std::string_view out) {
  const size_t at = out.rfind("\x1b[>");
  if (at == std::string_view::npos) return -1;
  size_t end = at + 3;
  while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
  if (end >= out.size() || out[end] != 'u' || end == at + 3) return -1;
  return std::atoi(std::string(out.substr(at + 3, end - at - 3)).c_str());
}

// Why `out` is not what a terminal in `charset` reads without misreading, or empty.
// UTF-8: well-formed sequences only. ASCII: no byte above 127. Latin-1: no C1 control
// (128 to 159), and of the bytes above only those in `latin1_allowed`.
std::string MisreadBytes(std::string_view out, Charset charset, std::string_view latin1_allowed) {
  std::ostringstream faults;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x80) continue;
    if (charset == Charset::kAscii ||
        (charset == Charset::kLatin1 &&
         (byte < 0xa0 || latin1_allowed.find(out[i]) == std::string_view::npos))) {
      faults << "byte " << static_cast<int>(byte) << " at " << i << "; ";
      continue;
    }
    if (charset == Charset::kUtf8) {
      const int length = byte >= 0xf0 && byte < 0xf5   ? 4
                         : byte >= 0xe0                ? 3
                         : byte >= 0xc2 && byte < 0xe0 ? 2
                                                       : 0;
      bool whole = length > 0 && i + length <= out.size();
      for (int k = 1; whole && k < length; ++k)
        whole = (static_cast<unsigned char>(out[i + k]) & 0xc0) == 0x80;
      if (!whole) {
        faults << "a broken UTF-8 sequence at " << i << "; ";
        continue;
      }
      i += length - 1;
    }
  }
  return faults.str();
}

// ---------------------------------------------------------------------------------
// A Latin-1 locale: one the machine has, or else one made with localedef in a folder
// of its own, which LOCPATH points the diary to.

struct Latin1Locale {
  std::string name;     // empty: none to be had
  std::string locpath;  // empty: an installed one
  std::string why_not;

  Latin1Locale() {
    if (FILE* list = popen("locale -a 2>/dev/null", "r")) {
      char line[256];
      while (name.empty() && fgets(line, sizeof line, list)) {
        std::string entry(line);
        while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back())))
          entry.pop_back();
        std::string folded;
        for (char c : entry) {
          if (std::isalnum(static_cast<unsigned char>(c)))
            folded += static_cast<char>(std::tolower(c));
        }
        if (folded.find("iso88591") != std::string::npos &&
            folded.find("iso885915") == std::string::npos) {
          name = entry;
        }
      }
      pclose(list);
    }
    if (!name.empty()) return;
    try {
      made_.emplace("qy-latin1");
    } catch (const std::runtime_error&) {
      why_not = "no Latin-1 locale installed, and no folder to make one in";
      return;
    }
    const std::string command =
        "localedef -i en_US -f ISO-8859-1 '" + made_->path() + "/en_US.ISO-8859-1' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      name = "en_US.ISO-8859-1";
      locpath = made_->path();
    } else {
      why_not = "no Latin-1 locale installed, and localedef could not make one";
    }
  }
  Latin1Locale(const Latin1Locale&) = delete;
  Latin1Locale& operator=(const Latin1Locale&) = delete;

 private:
  std::optional<test::TempDir> made_;
};

const Latin1Locale& Latin1() {
  static const Latin1Locale locale;
  return locale;
}

// ---------------------------------------------------------------------------------
// Each terminal under each locale

struct TerminalCase {
  const char* term;
  Charset charset;
  bool eight_colours;   // bright colours shown as bold
  std::string_view up;  // keys as the terminal sends them in the diary's keypad mode
  std::string_view home;
  std::string_view f1;
  std::string_view backspace;
};

std::string LangOf(const TerminalCase& c) {
  switch (c.charset) {
    case Charset::kUtf8:
      return "C.UTF-8";
    case Charset::kAscii:
      return "C";
    case Charset::kLatin1:
      return Latin1().name;
  }
  return "";
}

// "é" as the terminal sends it, and the code page 437 code it is stored as.
std::string_view TypedEAcute(Charset charset) { return charset == Charset::kLatin1 ? "\xe9" : "é"; }
constexpr char kEAcuteCode = '\x82';

constexpr TerminalCase kTerminals[] = {
    {"xterm-256color", Charset::kUtf8, false, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
    {"xterm-256color", Charset::kAscii, false, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
    {"xterm-256color", Charset::kLatin1, false, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
    {"tmux-256color", Charset::kUtf8, false, "\x1bOA", "\x1b[1~", "\x1bOP", "\x7f"},
    {"tmux-256color", Charset::kAscii, false, "\x1bOA", "\x1b[1~", "\x1bOP", "\x7f"},
    {"screen", Charset::kUtf8, true, "\x1bOA", "\x1b[1~", "\x1bOP", "\x7f"},
    {"screen", Charset::kAscii, true, "\x1bOA", "\x1b[1~", "\x1bOP", "\x7f"},
    {"linux", Charset::kUtf8, true, "\x1b[A", "\x1b[1~", "\x1b[[A", "\x7f"},
    {"linux", Charset::kAscii, true, "\x1b[A", "\x1b[1~", "\x1b[[A", "\x7f"},
    {"linux", Charset::kLatin1, true, "\x1b[A", "\x1b[1~", "\x1b[[A", "\x7f"},
    // Debian's xterm as it comes (its entry says 8 colours; this emulator does not
    // answer the palette question), and the types of rxvt-unicode, st, mlterm,
    // alacritty and konsole, with the keys as measured in each.
    {"xterm", Charset::kUtf8, true, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
    {"rxvt-unicode-256color", Charset::kUtf8, false, "\x1b[A", "\x1b[7~", "\x1b[11~", "\x7f"},
    {"rxvt-unicode-256color", Charset::kAscii, false, "\x1b[A", "\x1b[7~", "\x1b[11~", "\x7f"},
    {"st-256color", Charset::kUtf8, false, "\x1bOA", "\x1b[1~", "\x1bOP", "\x7f"},
    {"mlterm", Charset::kUtf8, true, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
    {"alacritty", Charset::kUtf8, false, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
    {"konsole", Charset::kUtf8, true, "\x1bOA", "\x1bOH", "\x1bOP", "\x7f"},
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << "TERM=" << c.term << " LANG=" << LangOf(c);
}

class TerminalsTest : public ::testing::TestWithParam<TerminalCase> {};

// Start to exit on one terminal: the title and the menu read right in their colours,
// a visit to the writer with keys in this terminal's forms, the bytes of the entry,
// the exit screen, exit status 0 and the terminal handed back as it was.
TEST_P(TerminalsTest, ScreensReadRightKeysDecodeAndTheTerminalComesBack) {
  const TerminalCase& c = GetParam();
  if (c.charset == Charset::kLatin1 && Latin1().name.empty()) QY_SKIP() << Latin1().why_not;
  const Charset cs = c.charset;
  PtySession pty;
  pty.SetEnv("TERM", c.term);
  pty.SetEnv("LANG", LangOf(c));
  // As rxvt tells its children its default colours (the cursor's colour comes back as
  // the foreground's).
  if (std::string_view(c.term).starts_with("rxvt")) pty.SetEnv("COLORFGBG", "0;default;15");
  if (cs == Charset::kLatin1) {
    pty.SetLatin1(true);
    if (!Latin1().locpath.empty()) pty.SetEnv("LOCPATH", Latin1().locpath);
  }
  std::cout << "[ TERM=" << c.term << " LANG=" << LangOf(c) << " ]\n";
  ASSERT_TRUE(pty.Start());

  // The title, drawn in full (the rows below its last text are blanked after it).
  ASSERT_TRUE(pty.WaitForText(21, 3, SeenAs(kVersionRows[2], cs)));
  EXPECT_TRUE(TitleScreen().ComesUpOn(pty, cs, c.eight_colours));
  for (int row = 7; row <= 11; ++row) {
    SCOPED_TRACE("the name's row " + std::to_string(row));
    int shaded = 0;
    for (int col = 1; col <= 80; ++col) {
      const Cell cell = pty.CellAt(row, col);
      if (cell.glyph == " ") continue;
      ++shaded;
      EXPECT_TRUE(cell.glyph == SeenAs("▓", cs) || cell.glyph == SeenAs("░", cs))
          << "\"" << cell.glyph << "\" at column " << col;
      EXPECT_EQ(cell.fg, 12) << "column " << col;
    }
    EXPECT_GT(shaded, 0);
  }

  // A space ends the wait and beeps at the menu.
  pty.Send(" ");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  ASSERT_TRUE(pty.WaitForBells(3));
  EXPECT_TRUE(MenuScreen().ShownBy(pty, cs, c.eight_colours));

  // The writer under today's date.
  pty.Send("W");
  ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
  EXPECT_TRUE(
      FramedScreen(
          {{12, texts::kDateIs + TodayEntryDate()}, {13, std::string(texts::kIsThisCorrect)}}, 31)
          .ComesUpOn(pty, cs, c.eight_colours));
  pty.Send("y");
  ASSERT_TRUE(pty.WaitForText(18, 36, texts::kNewFile));
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  // The title line comes after the prompt above it.
  EXPECT_TRUE(pty.WaitForText(23, 1, "Quillory Diary  Version 2.01"));
  EXPECT_EQ(pty.CellAt(23, 1).fg, 3);
  EXPECT_FALSE(pty.CellAt(23, 1).bold);
  EXPECT_EQ(pty.CellAt(22, 23).fg, 12);
  const size_t typing = pty.Raw().size();
  // Alt with Backspace and with Enter, as every one of these terminals sends them, and
  // Alt with Up in rxvt's form: chords without a code, which leave the writer typing.
  pty.SendKeys({"H", "i", c.backspace, "o", c.up, "\x1b\x7f", "\x1b\r", "\x1b\x1b[A", c.home, c.f1,
                TypedEAcute(cs)});
  const std::string typed = "Ho H G ;" + std::string(cs == Charset::kAscii ? "e" : "é");
  ASSERT_TRUE(pty.WaitForText(5, 1, typed))
      << "sent: " << ::testing::PrintToString(pty.RawSince(typing));
  EXPECT_EQ(pty.Text(5, 10, 71), std::string(71, ' '));
  EXPECT_EQ(pty.CursorRow(), 5);
  EXPECT_EQ(pty.CursorCol(), 10);
  EXPECT_TRUE(pty.CursorVisible());
  for (int col : {1, 2, 4, 6, 8, 9}) {
    EXPECT_EQ(pty.CellAt(5, col).fg, 12) << "column " << col;
    EXPECT_EQ(pty.CellAt(5, col).bold, c.eight_colours) << "column " << col;
  }
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(13, 33, texts::kPressAKey));
  EXPECT_TRUE(FramedScreen({{12, texts::kFileSaved}, {13, texts::kPressAKey}}, 33)
                  .ComesUpOn(pty, cs, c.eight_colours));
  const std::string today = TodayEntryDate();
  EXPECT_EQ(pty.ReadFile(today),
            std::string("Hi\x1do") + '\0' + 'H' + '\0' + 'G' + '\0' + ';' + kEAcuteCode);
  EXPECT_EQ(pty.ReadFile("qydates.lst"), today + "\r\n");

  // Back at the menu, Q and a key end the diary.
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  pty.Send("Q");
  ASSERT_TRUE(pty.WaitForText(12, 31, texts::kPressToQuit));
  EXPECT_TRUE(ExitScreen().ComesUpOn(pty, cs, c.eight_colours));
  pty.Send("k");
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0)) << pty.Dump();
  EXPECT_EQ(pty.BellCount(), 3) << "only the space at the menu beeps";
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(pty.RowText(row), std::string(80, ' ')) << "row " << row;
  EXPECT_EQ(pty.TerminalLeftChanged(), "");
  EXPECT_FALSE(LineSetLeftOn(pty.Raw())) << "the line-drawing set is left in force";
  EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "")
      << "the keyboard protocol without an answer to its question";
  EXPECT_EQ(MisreadBytes(pty.Raw(), cs, "\xe9"), "");
}

std::string CaseName(const ::testing::TestParamInfo<TerminalCase>& info) {
  std::string name;
  for (const char* c = info.param.term; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  switch (info.param.charset) {
    case Charset::kUtf8:
      return name + "_Utf8";
    case Charset::kAscii:
      return name + "_C";
    case Charset::kLatin1:
      return name + "_Latin1";
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalsTest, ::testing::ValuesIn(kTerminals), CaseName);

// An entry that says 8 colours, on a terminal that answers the palette question as a
// 256-colour one (Debian's xterm, mlterm): the title, drawn before the answer came,
// is drawn again in the PC colours, light red without bold.
TEST(PaletteTest, AnEightColourEntryAnsweredAsA256ColourTerminalGetsThePcColours) {
  for (const char* term : {"xterm", "mlterm"}) {
    SCOPED_TRACE(term);
    PtySession pty;
    pty.SetEnv("TERM", term);
    pty.AnswerQuery("\x1b]4;255;?\a", "\x1b]4;255;rgb:eeee/eeee/eeee\a");
    ASSERT_TRUE(pty.Start());
    ASSERT_TRUE(pty.WaitForText(21, 3, kVersionRows[2]));
    ASSERT_TRUE(pty.WaitFor([&] { return pty.Raw().find("\x1b[38;5;203m") != std::string::npos; },
                            "light red from the 256-colour palette"));
    EXPECT_TRUE(TitleScreen().ComesUpOn(pty, Charset::kUtf8, false));
    pty.Send("q");
    ASSERT_TRUE(pty.WaitForText(12, 31, texts::kPressToQuit));
    EXPECT_TRUE(ExitScreen().ComesUpOn(pty, Charset::kUtf8, false));
    pty.Send("k");
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
    EXPECT_EQ(pty.TerminalLeftChanged(), "");
  }
}

// ---------------------------------------------------------------------------------
// A terminal with the kitty keyboard protocol: the emulator is made to answer its
// question, and the test types what such a terminal sends.

constexpr std::string_view kKittyQuestion = "\x1b[?u";
constexpr std::string_view kKittyPop = "\x1b[<u";

// A key as the protocol reports it under `flags`: "CSI key[:shifted] ; modifiers ;
// text u", with a release after it when the flags ask for event types.
std::string KittyKey(int flags, int key, int modifiers, int shifted = 0, int text = 0) {
  std::string fields = std::to_string(key);
  if (shifted > 0 && (flags & 4)) fields += ":" + std::to_string(shifted);
  const bool with_text = text > 0 && (flags & 16);
  if (modifiers > 1 || with_text) fields += ";" + std::to_string(modifiers);
  if (with_text) fields += ";" + std::to_string(text);
  std::string bytes = "\x1b[" + fields + "u";
  if (flags & 2) bytes += "\x1b[" + std::to_string(key) + ";" + std::to_string(modifiers) + ":3u";
  return bytes;
}

// The diary started on a kitty terminal, its title drawn and the protocol pushed: its
// disambiguation for the whole run, and over it, for the title's wait, every key
// reported. Returns the flags of the title's push, or -1 after a failure.
int StartWithKitty(PtySession& pty) {
  pty.AnswerQuery(std::string(kKittyQuestion), "\x1b[?0u");
  if (auto started = pty.Start(); !started) {
    ADD_FAILURE() << started.message();
    return -1;
  }
  if (auto title = pty.WaitForText(21, 3, kVersionRows[2]); !title) {
    ADD_FAILURE() << title.message();
    return -1;
  }
  if (!pty.WaitFor([&] { return KittyPushesAndPops(pty.Raw()) == "++"; },
                   "the keyboard protocol pushed")) {
    ADD_FAILURE() << "the title's wait never switched the protocol on: "
                  << ::testing::PrintToString(pty.Raw().substr(0, 200));
    return -1;
  }
  const size_t first = pty.Raw().find("\x1b[>");
  EXPECT_EQ(KittyFlagsPushed(pty.Raw().substr(0, first + 6)), 1) << "disambiguation first";
  const int flags = KittyFlagsPushed(pty.Raw());
  // Without "all keys as escape codes" a modifier pressed alone is never reported.
  EXPECT_TRUE(flags >= 0 && (flags & 8)) << "flags " << flags;
  return flags;
}

// Q and a key end the diary from the menu, with status 0 and the terminal as found;
// the protocol's pushes and pops over the whole run are then `pushes_and_pops`.
void QuitFromTheMenu(PtySession& pty, std::string_view pushes_and_pops) {
  pty.Send("q");
  ASSERT_TRUE(pty.WaitForText(12, 31, texts::kPressToQuit));
  pty.Send("k");
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
  EXPECT_EQ(KittyPushesAndPops(pty.Raw()), pushes_and_pops);
  EXPECT_EQ(pty.TerminalLeftChanged(), "");
}

// A modifier or lock key pressed alone ends the title's wait; it leaves nothing in the
// queue, so the menu shows without a beep; the protocol is popped before the menu is
// drawn, and keys typed afterwards in the ordinary forms work.
TEST(KittyKeyboardTest, AModifierAloneEndsTheTitleWaitAndLeavesNothingQueued) {
  struct Case {
    const char* name;
    int key;
    int modifiers;
  };
  const Case kCases[] = {
      {"left Shift", 57441, 2},  {"left Ctrl", 57442, 5},  {"left Alt", 57443, 3},
      {"right Shift", 57447, 2}, {"Caps Lock", 57358, 65},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    PtySession pty;
    const int flags = StartWithKitty(pty);
    ASSERT_GE(flags, 0);
    const size_t mark = pty.Raw().size();
    pty.Send(KittyKey(flags, k.key, k.modifiers));
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    pty.Settle(600);
    EXPECT_EQ(pty.BellCount(), 0);
    const std::string since = pty.RawSince(mark);
    const size_t pop = since.find(kKittyPop);
    EXPECT_NE(pop, std::string::npos) << "no pop after the wait";
    EXPECT_LT(pop, since.find("FIRST LETTER")) << "the menu was drawn with every key reported";
    EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "++-");
    EXPECT_TRUE(MenuScreen().ComesUpOn(pty, Charset::kUtf8, false));

    QuitFromTheMenu(pty, "++--");
    EXPECT_EQ(pty.BellCount(), 0);
  }
}

// A character key in the protocol's form ends the wait and stays queued: W there acts
// on the menu at once, and the writer's date dialog follows without a beep.
TEST(KittyKeyboardTest, ALetterInTheProtocolsFormEndsTheWaitAndActsOnTheMenu) {
  PtySession pty;
  const int flags = StartWithKitty(pty);
  ASSERT_GE(flags, 0);
  pty.Send(KittyKey(flags, 'w', 2, 'W', 'W'));  // Shift and w
  ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
  pty.Settle();
  EXPECT_EQ(pty.BellCount(), 0);
  EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "++-");
  // The dialog takes keys in the ordinary forms again.
  pty.Send("y");
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  pty.SendKeys({"a", xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  EXPECT_EQ(pty.ReadFile(TodayEntryDate()), "a");
}

// With no key at all the wait runs out after about 15 seconds, and the protocol is
// popped then, before the menu is drawn.
TEST(KittyKeyboardTest, WhenTheWaitRunsOutTheProtocolIsSwitchedOff) {
  PtySession pty;
  ASSERT_GE(StartWithKitty(pty), 0);
  const size_t mark = pty.Raw().size();
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt, 40000));
  const std::string since = pty.RawSince(mark);
  EXPECT_LT(since.find(kKittyPop), since.find("FIRST LETTER"));
  EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "++-");
  EXPECT_EQ(pty.BellCount(), 0);
}

// Ended by a signal in the middle of the wait, the diary pops the protocol on its way
// out like everything else it changed.
TEST(KittyKeyboardTest, ASignalDuringTheWaitPopsTheProtocolOnTheWayOut) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    PtySession pty;
    ASSERT_GE(StartWithKitty(pty), 0);
    pty.Kill(signal);
    const ExitStatus status = pty.WaitExit();
    EXPECT_EQ(status.kind, ExitStatus::Kind::kExited) << status.Describe();
    EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "++--");
    EXPECT_EQ(pty.TerminalLeftChanged(), "");
  }
}

// Stopped from outside during the wait, the diary hands the keyboard back as it
// stops; continued, it takes the protocol again, and a Shift then still ends the wait.
TEST(KittyKeyboardTest, AStopDuringTheWaitPopsTheProtocolAndTheContinuePushesIt) {
  PtySession pty;
  const int flags = StartWithKitty(pty);
  ASSERT_GE(flags, 0);
  pty.Kill(SIGTSTP);
  ASSERT_TRUE(pty.WaitFor([&] { return KittyPushesAndPops(pty.Raw()) == "++--"; },
                          "the protocol popped at the stop"));
  // The pops are sent just before the program stops itself: a continue sent before it
  // has stopped would be lost.
  const auto state = [&] {
    std::ifstream in("/proc/" + std::to_string(pty.Pid()) + "/stat");
    std::string pid, name, letter;
    in >> pid >> name >> letter;
    return letter;
  };
  ASSERT_TRUE(pty.WaitFor([&] { return state() == "T"; }, "the program stopping"));
  pty.Kill(SIGCONT);
  ASSERT_TRUE(pty.WaitFor([&] { return KittyPushesAndPops(pty.Raw()) == "++--++"; },
                          "the protocol pushed again"));
  pty.Send(KittyKey(flags, 57441, 2));
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  pty.Settle();
  EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "++--++-");
  EXPECT_EQ(pty.BellCount(), 0);
}

// On a kitty terminal the protocol's disambiguation stays on for the whole run, so a
// fast Esc and a key are two keys, never Alt with the key: Esc saves the entry, the
// key answers texts::kPressAKey. Alt-Backspace and Alt-Enter come as chords with no
// code and leave the writer typing.
TEST(KittyKeyboardTest, EscThenAKeyAtOnceSavesAndTheKeyAnswersTheSavedScreen) {
  PtySession pty;
  const int flags = StartWithKitty(pty);
  ASSERT_GE(flags, 0);
  pty.Send(KittyKey(flags, 57441, 2));
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  pty.Send("W");
  ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
  pty.Send("y");
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  // What the terminal sends with disambiguation on for Alt-Backspace and Alt-Enter.
  pty.Send("ab\x1b[127;3u\x1b[13;3uc");
  ASSERT_TRUE(pty.WaitForText(5, 1, "abc "));
  EXPECT_EQ(KittyPushesAndPops(pty.Raw()), "++-") << "disambiguation on while writing";
  pty.Send("\x1b[27uw");  // Esc, then w within a millisecond
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_EQ(pty.ReadFile(TodayEntryDate()), std::string("abc"));
  QuitFromTheMenu(pty, "++--");
}

}  // namespace
}  // namespace qy::e2e
