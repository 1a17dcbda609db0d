// The key decoder: every form terminals send for a key, as the PC code it gives.
// Longer than 500 lines: a table of cases per family of terminal forms, and the
// measured tables of real terminals read from tests/data.
#include "platform/key_decoder.h"

#include "console/cp437.h"
#include "console/keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qy {
namespace {

using keys::Ext;
std::string Char(int code) { return std::string(1, static_cast<char>(code)); }
const std::string kNoCode;  // a key that went down without a code

// Keys as readable text for failure messages: "0+72", "13", "-" for no code.
std::string Show(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) {
    if (!out.empty()) out += " | ";
    if (key.empty()) out += "-";
    for (size_t i = 0; i < key.size(); ++i) {
      if (i) out += "+";
      out += std::to_string(static_cast<uint8_t>(key[i]));
    }
  }
  return out.empty() ? "(nothing)" : out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

std::string FromHex(const std::string& text) {
  std::istringstream in(text);
  std::string out, byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Feeds `bytes`, lets the pause pass if a sequence is left unfinished, and returns
// the keys.
std::vector<std::string> Decode(const std::string& bytes, KeyDecoder decoder = KeyDecoder()) {
  decoder.Add(bytes);
  if (decoder.Pending()) decoder.Timeout();
  EXPECT_FALSE(decoder.Pending());
  return decoder.TakeKeys();
}

// The PC code each key of the measured table must give, under both naming schemes.
const std::map<std::string, std::string>& ExpectedCodes() {
  static const std::map<std::string, std::string> kCodes = {
      {"Up", Ext(72)},
      {"Home", Ext(71)},
      {"End", Ext(79)},
      {"Prior", Ext(73)},
      {"PPage", Ext(73)},
      {"Next", Ext(81)},
      {"Insert", Ext(82)},
      {"IC", Ext(82)},
      {"Delete", Ext(83)},
      {"DC", Ext(83)},
      {"F1", Ext(59)},
      {"F5", Ext(63)},
      {"F10", Ext(68)},
      {"F11", Ext(133)},
      {"F12", Ext(134)},
      {"shift+F1", Ext(84)},
      {"S-F1", Ext(84)},
      {"shift+F10", Ext(93)},
      {"ctrl+F1", Ext(94)},
      {"C-F1", Ext(94)},
      {"ctrl+F10", Ext(103)},
      {"alt+F1", Ext(104)},
      {"M-F1", Ext(104)},
      {"alt+F10", Ext(113)},
      {"ctrl+Left", Ext(115)},
      {"C-Left", Ext(115)},
      {"ctrl+Right", Ext(116)},
      {"ctrl+Home", Ext(119)},
      {"C-Home", Ext(119)},
      {"ctrl+End", Ext(117)},
      {"C-End", Ext(117)},
      {"ctrl+Prior", Ext(132)},
      {"C-PPage", Ext(132)},
      {"ctrl+Next", Ext(118)},
      {"C-NPage", Ext(118)},
      {"shift+Tab", Ext(15)},
      {"BTab", Ext(15)},
      {"alt+a", Ext(30)},
      {"M-a", Ext(30)},
      {"alt+q", Ext(16)},
      {"alt+1", Ext(120)},
      {"alt+minus", Ext(130)},
      {"alt+equal", Ext(131)},
      {"BackSpace", Char(8)},
      {"BSpace", Char(8)},
      {"ctrl+BackSpace", Char(8)},
      {"Return", Char(13)},
      {"Enter", Char(13)},
      {"KP_Enter", Char(13)},
      {"ctrl+space", Ext(3)},
      {"C-Space", Ext(3)},
      {"ctrl+2", Ext(3)},
      {"C-2", Ext(3)},
      {"ctrl+backslash", Char(28)},
      {"ctrl+bracketright", Char(29)},
      {"ctrl+6", Char(30)},
      // xterm, VTE and kitty send a plain minus for Ctrl with minus; tmux sends 31.
      {"ctrl+minus", "-"},
      {"C--", Char(31)},
      {"ctrl+c", Char(3)},
      {"ctrl+z", Char(26)},
      {"ctrl+s", Char(19)},
      {"ctrl+q", Char(17)},
      {"Escape", Char(27)},
      {"eacute", Char(130)},
      {"udiaeresis", Char(129)},
      {"sterling", Char(156)},
      {"KP_Home", Ext(71)},
      {"KP_Left", Ext(75)},
      {"KP_Up", Ext(72)},
      {"KP_8", "8"},
      {"KP_7", "7"},
      {"shift+F11", Ext(135)},
      {"shift+F12", Ext(136)},
      {"ctrl+Up", kNoCode},
      // Chords with Alt that the PC gives no code: dropped, never the Esc key.
      {"alt+BackSpace", kNoCode},
      {"alt+Return", kNoCode},
      {"alt+Up", kNoCode},
      {"alt+Left", kNoCode},
  };
  return kCodes;
}

struct MeasuredCase {
  std::string terminal;
  std::string key;
  std::string bytes;
  std::string sent_as;  // the key whose bytes the terminal sends for this one, if another
};

// A cell's bytes, and after them "(as KEY)" where the terminal sends another key's.
MeasuredCase Cell(const std::string& terminal, const std::string& key, const std::string& cell) {
  const auto as = cell.find("(as ");
  if (as == std::string::npos) return {terminal, key, FromHex(cell), ""};
  return {terminal, key, FromHex(cell.substr(0, as)),
          Trim(cell.substr(as + 4, cell.find(')', as) - as - 4))};
}

// Every cell of the measured tables and of the tmux lists.
std::vector<MeasuredCase> MeasuredCases(const std::string& file) {
  std::ifstream in(std::string(QY_TEST_DATA) + "/" + file);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::vector<MeasuredCase> cases;
  std::vector<std::string> columns;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      section = Trim(line.substr(3));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (const auto arrow = line.find("=>"); arrow != std::string::npos) {
      std::string bytes = line.substr(arrow + 2);
      bytes = bytes.substr(0, bytes.find(';'));
      cases.push_back(Cell(section, Trim(line.substr(0, arrow)), bytes));
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(Trim(cell));
    if (cells.empty()) continue;
    if (cells[0] == "key") {
      columns.assign(cells.begin() + 1, cells.end());
      continue;
    }
    for (size_t i = 1; i < cells.size() && i - 1 < columns.size(); ++i) {
      if (cells[i].empty()) continue;  // the terminal kept that key for itself
      cases.push_back(Cell(columns[i - 1], cells[0], cells[i]));
    }
  }
  return cases;
}

TEST(KeyDecoder, MeasuredTerminalBytesGiveTheirPcCodes) {
  auto cases = MeasuredCases("terminal-keys.txt");
  ASSERT_GT(cases.size(), 300u) << "the table was not read";
  // The second table was taken in the modes the diary sets.
  const auto in_diary_modes = MeasuredCases("terminal-keys-diary-modes.txt");
  ASSERT_GT(in_diary_modes.size(), 300u) << "the second table was not read";
  cases.insert(cases.end(), in_diary_modes.begin(), in_diary_modes.end());
  for (const auto& c : cases) {
    // xterm's Alt columns of the first table were measured without its meta-sends-
    // escape mode, which the terminal layer switches on; with it xterm sends Esc and
    // the key like the others.
    if (c.terminal.rfind("xterm", 0) == 0 && c.terminal.find(" diary") == std::string::npos &&
        c.key.rfind("alt+", 0) == 0 && c.key.find('F') == std::string::npos) {
      continue;
    }
    SCOPED_TRACE(c.terminal + " " + c.key + ": " + Hex(c.bytes));
    const std::string& key = c.sent_as.empty() ? c.key : c.sent_as;
    const auto expected = ExpectedCodes().find(key);
    ASSERT_NE(expected, ExpectedCodes().end()) << "no expected code for " << key;
    KeyDecoder decoder;
    // alacritty sends its keypad's Enter as a line feed, and the terminal layer tells
    // the decoder so.
    decoder.LineFeedIsEnter(c.terminal.rfind("alacritty", 0) == 0);
    EXPECT_EQ(Show(Decode(c.bytes, decoder)), Show({expected->second}));

    // The key ends where its bytes end: a letter right behind it is a key of its own.
    if (c.bytes != "\x1b") {
      EXPECT_EQ(Show(Decode(c.bytes + "z", decoder)), Show({expected->second, "z"}));
    }
  }
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.bytes));
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys));
  }
}

TEST(KeyDecoder, ControlBytesAreCharacterKeys) {
  for (int byte = 1; byte <= 31; ++byte) {
    if (byte == 27) continue;
    SCOPED_TRACE(byte);
    EXPECT_EQ(Show(Decode(Char(byte))), Show({Char(byte == 8 ? 8 : byte)}));
  }
  Check({
      {"DEL is Backspace", "\x7f", {"\b"}},
      {"byte 0 is Ctrl-2", std::string(1, '\0'), {Ext(3)}},
      {"printable ASCII", "Az~ ", {"A", "z", "~", " "}},
  });
  // Where the keypad's Enter comes as a line feed, byte 10 is Enter.
  KeyDecoder decoder;
  decoder.LineFeedIsEnter(true);
  EXPECT_EQ(Show(Decode("\n\r", decoder)), Show({"\r", "\r"}));
}

TEST(KeyDecoder, EscapeAloneAndAltKeys) {
  // The PC keyboard's rows: Alt with a letter gives the letter key's scan code.
  const std::pair<std::string, int> kRows[] = {
      {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const auto& [letters, first] : kRows) {
    for (size_t i = 0; i < letters.size(); ++i) {
      SCOPED_TRACE(letters.substr(i, 1));
      const int code = first + static_cast<int>(i);
      EXPECT_EQ(Show(Decode("\x1b" + letters.substr(i, 1))),
                Show({Ext(static_cast<uint8_t>(code))}));
      const std::string upper(1, static_cast<char>(letters[i] - 'a' + 'A'));
      EXPECT_EQ(Show(Decode("\x1b" + upper)), Show({Ext(static_cast<uint8_t>(code))}));
    }
  }
  const std::string kTopRow = "1234567890-=";
  for (size_t i = 0; i < kTopRow.size(); ++i) {
    SCOPED_TRACE(kTopRow.substr(i, 1));
    EXPECT_EQ(Show(Decode("\x1b" + kTopRow.substr(i, 1))),
              Show({Ext(static_cast<uint8_t>(120 + i))}));
  }
  Check({
      {"lone Esc after the pause", "\x1b", {"\x1b"}},
      {"two Escs", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"Esc then a Ctrl key typed ahead", "\x1b\x01", {"\x1b", Char(1)}},
      {"Alt-O alone is no keypad key", "\x1bO", {Ext(24)}},
      {"Alt-P alone is no reply", "\x1bP", {Ext(25)}},
      {"Alt-P then a digit", "\x1bP1x", {Ext(25), "1", "x"}},
      {"Alt with punctuation gives no code", "\x1b,", {kNoCode}},
      {"Alt-[ alone gives no code", "\x1b[", {kNoCode}},
      {"Alt with a non-ASCII character gives no code", "\x1b\xc3\xa9", {kNoCode}},
  });
}

TEST(KeyDecoder, LoneEscWaitsForThePause) {
  KeyDecoder decoder;
  decoder.Add(0x1b);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKeys());
  decoder.Timeout();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Show(decoder.TakeKeys()), Show({"\x1b"}));
  // Esc and a letter arriving together are Alt with the letter.
  decoder.Add("\x1bw");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Show(decoder.TakeKeys()), Show({Ext(17)}));
}

TEST(KeyDecoder, FunctionKeysInEveryForm) {
  struct Row {
    int number;    // the "CSI number ~" of F5 to F12
    int codes[4];  // plain, Shift, Ctrl, Alt
  };
  const Row kTilde[] = {
      {15, {63, 88, 98, 108}},    {17, {64, 89, 99, 109}},    {18, {65, 90, 100, 110}},
      {19, {66, 91, 101, 111}},   {20, {67, 92, 102, 112}},   {21, {68, 93, 103, 113}},
      {23, {133, 135, 137, 139}}, {24, {134, 136, 138, 140}},
  };
  const int kModifiers[4] = {1, 2, 5, 3};
  for (const auto& row : kTilde) {
    for (int m = 0; m < 4; ++m) {
      const std::string bytes = "\x1b[" + std::to_string(row.number) +
                                (m ? ";" + std::to_string(kModifiers[m]) : "") + "~";
      SCOPED_TRACE(Hex(bytes));
      EXPECT_EQ(Show(Decode(bytes)), Show({Ext(static_cast<uint8_t>(row.codes[m]))}));
    }
  }
  // F1 to F4: plain, Shift, Ctrl, Alt.
  const int kF1ToF4[4][4] = {
      {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107}};
  for (int f = 0; f < 4; ++f) {
    const char final_byte = static_cast<char>('P' + f);
    SCOPED_TRACE(f + 1);
    EXPECT_EQ(Show(Decode(std::string("\x1bO") + final_byte)),
              Show({Ext(static_cast<uint8_t>(kF1ToF4[f][0]))}));
    for (int m = 1; m < 4; ++m) {
      EXPECT_EQ(Show(Decode("\x1b[1;" + std::to_string(kModifiers[m]) + final_byte)),
                Show({Ext(static_cast<uint8_t>(kF1ToF4[f][m]))}));
    }
    // The older "CSI 11 ~" to "CSI 14 ~" and the Linux console's "CSI [ A" to "CSI [ D".
    EXPECT_EQ(Show(Decode("\x1b[" + std::to_string(11 + f) + "~")),
              Show({Ext(static_cast<uint8_t>(kF1ToF4[f][0]))}));
    EXPECT_EQ(Show(Decode(std::string("\x1b[[") + static_cast<char>('A' + f))),
              Show({Ext(static_cast<uint8_t>(kF1ToF4[f][0]))}));
  }
  Check({
      {"Linux console F5", "\x1b[[E", {Ext(63)}},
      {"Ctrl and Shift: Ctrl counts", "\x1b[1;6P", {Ext(94)}},
      {"Ctrl and Alt: Alt counts", "\x1b[1;7P", {Ext(104)}},
      {"kitty's F3", "\x1b[13~", {Ext(61)}},
      {"a key number the PC lacks gives no code", "\x1b[22~", {kNoCode}},
      {"Super with F1 gives no code", "\x1b[1;9P", {kNoCode}},
  });
}

// Alt is a reflex for many users (Alt-Backspace deletes a word in their shell), and
// most terminals send it as an Esc before the key's own bytes: such a chord must never
// come out as the Esc key, which would end the writer.
TEST(KeyDecoder, EscArrivingWithAKeyIsOneChordNeverTheEscKey) {
  Check({
      {"Alt-Backspace as DEL", "\x1b\x7f", {kNoCode}},
      {"Alt-Backspace as BS", "\x1b\x08", {kNoCode}},
      {"Alt-Enter", "\x1b\r", {kNoCode}},
      {"Alt-Enter as LF", "\x1b\n", {kNoCode}},
      {"Alt-Tab", "\x1b\t", {kNoCode}},
      {"Alt-F1 as Esc and F1's rxvt form", "\x1b\x1b[11~", {Ext(104)}},
      {"Alt-F1 as Esc and F1's SS3 form", "\x1b\x1bOP", {Ext(104)}},
      {"Alt-F10", "\x1b\x1b[21~", {Ext(113)}},
      {"Alt-F12", "\x1b\x1b[24~", {Ext(140)}},
      {"Alt-Up", "\x1b\x1b[A", {kNoCode}},
      {"Alt-Left, keypad transmit", "\x1b\x1bOD", {kNoCode}},
      {"Alt-Home, rxvt form", "\x1b\x1b[7~", {kNoCode}},
      {"Alt-Ctrl-Left, rxvt form", "\x1b\x1bOd", {kNoCode}},
      {"Alt with a keypad digit", "\x1b\x1bOx", {kNoCode}},
      {"Alt with the keypad's Enter", "\x1b\x1bOM", {kNoCode}},
      {"Alt with Ctrl-F1: Alt counts", "\x1b\x1b[11^", {Ext(104)}},
      {"three Escs", "\x1b\x1b\x1b", {"\x1b", "\x1b", "\x1b"}},
      {"Esc, then Alt-W", "\x1b\x1bw", {"\x1b", Ext(17)}},
      {"Esc, then Alt-P", "\x1b\x1bPx", {"\x1b", Ext(25), "x"}},
      {"Esc, then Alt-[ cut off by the pause", "\x1b\x1b[", {"\x1b", kNoCode}},
      {"Esc, then Alt-O cut off by the pause", "\x1b\x1bO", {"\x1b", Ext(24)}},
      {"the chord ends where its bytes end",
       "\x1b\x7f"
       "a\x1b\x1b[Ab",
       {kNoCode, "a", kNoCode, "b"}},
  });
  // The two halves of a chord may come in two reads, inside the pause.
  KeyDecoder decoder;
  decoder.Add(0x1b);
  decoder.Add(0x7f);
  EXPECT_EQ(Show(decoder.TakeKeys()), Show({kNoCode}));
}

// rxvt and its heirs: "CSI number ^" with Ctrl, "$" with Shift, "@" with both; Shift
// with F3 to F10 as the keys after F12; Ctrl with a cursor key "ESC O a" to "ESC O d"
// and Shift with it "CSI a" to "CSI d".
TEST(KeyDecoder, RxvtFormsOfModifiedKeys) {
  Check({
      {"Ctrl-Home", "\x1b[7^", {Ext(119)}},
      {"Ctrl-End", "\x1b[8^", {Ext(117)}},
      {"Ctrl-PgUp", "\x1b[5^", {Ext(132)}},
      {"Ctrl-PgDn", "\x1b[6^", {Ext(118)}},
      {"Ctrl-Del gives no code", "\x1b[3^", {kNoCode}},
      {"Ctrl-F1", "\x1b[11^", {Ext(94)}},
      {"Ctrl-F10", "\x1b[21^", {Ext(103)}},
      {"Ctrl-F11", "\x1b[23^", {Ext(137)}},
      {"Ctrl-F12", "\x1b[24^", {Ext(138)}},
      {"Shift-F11", "\x1b[23$", {Ext(135)}},
      {"Shift-F12", "\x1b[24$", {Ext(136)}},
      {"Shift-Ins", "\x1b[2$", {Ext(82)}},
      {"Ctrl-Shift-F1: Ctrl counts", "\x1b[11@", {Ext(94)}},
      {"Shift-F3", "\x1b[25~", {Ext(86)}},
      {"Shift-F5", "\x1b[28~", {Ext(88)}},
      {"Shift-F10", "\x1b[34~", {Ext(93)}},
      {"Ctrl-Shift-F10: Ctrl counts", "\x1b[34^", {Ext(103)}},
      {"Ctrl-Up gives no code", "\x1bOa", {kNoCode}},
      {"Ctrl-Down gives no code", "\x1bOb", {kNoCode}},
      {"Ctrl-Right", "\x1bOc", {Ext(116)}},
      {"Ctrl-Left", "\x1bOd", {Ext(115)}},
      {"Shift-Up is Up", "\x1b[a", {Ext(72)}},
      {"Shift-Left is Left", "\x1b[d", {Ext(75)}},
      {"a '$' ending leaves the next key alone", "\x1b[24$a", {Ext(136), "a"}},
      {"a '$' after a parameter list is no ending", "\x1b[1;2$yb", {"b"}},
  });
}

// st with the keypad in numeric mode sends a few editing keys as the control
// functions its entry names for them.
TEST(KeyDecoder, StFormsOfEditingKeys) {
  Check({
      {"Ins", "\x1b[4h", {Ext(82)}},
      {"Shift-Ins is Ins", "\x1b[4l", {Ext(82)}},
      {"Del", "\x1b[P", {Ext(83)}},
      {"Shift-Del is Del", "\x1b[2K", {Ext(83)}},
      {"Shift-End is End", "\x1b[K", {Ext(79)}},
      {"Ctrl-End", "\x1b[J", {Ext(117)}},
      {"Ctrl-Ins gives no code", "\x1b[L", {kNoCode}},
      {"Ctrl-Del gives no code", "\x1b[M", {kNoCode}},
      {"other modes are no keys",
       "\x1b[20h"
       "a",
       {"a"}},
      {"Shift-F1 keeps its form", "\x1b[1;2P", {Ext(84)}},
  });
  // With the kitty keyboard protocol on, "CSI P" is F1.
  KeyDecoder decoder;
  decoder.KittyProtocol(true);
  decoder.Add("\x1b[P\x1b[4h");
  EXPECT_EQ(Show(decoder.TakeKeys()), Show({Ext(59), Ext(82)}));
}

TEST(KeyDecoder, CursorAndEditingKeys) {
  Check({
      {"Up, keypad transmit", "\x1bOA", {Ext(72)}},
      {"Down", "\x1b[B", {Ext(80)}},
      {"Right", "\x1bOC", {Ext(77)}},
      {"Left", "\x1b[D", {Ext(75)}},
      {"Home", "\x1b[H", {Ext(71)}},
      {"End", "\x1bOF", {Ext(79)}},
      {"Home as 1~", "\x1b[1~", {Ext(71)}},
      {"End as 4~", "\x1b[4~", {Ext(79)}},
      {"Home as 7~", "\x1b[7~", {Ext(71)}},
      {"End as 8~", "\x1b[8~", {Ext(79)}},
      {"PgUp", "\x1b[5~", {Ext(73)}},
      {"PgDn", "\x1b[6~", {Ext(81)}},
      {"Ins", "\x1b[2~", {Ext(82)}},
      {"Del", "\x1b[3~", {Ext(83)}},
      {"Ctrl-Left", "\x1b[1;5D", {Ext(115)}},
      {"Ctrl-Right", "\x1b[1;5C", {Ext(116)}},
      {"Ctrl-End", "\x1b[1;5F", {Ext(117)}},
      {"Ctrl-PgDn", "\x1b[6;5~", {Ext(118)}},
      {"Ctrl-Home", "\x1b[1;5H", {Ext(119)}},
      {"Ctrl-PgUp", "\x1b[5;5~", {Ext(132)}},
      {"Shift-Up is Up", "\x1b[1;2A", {Ext(72)}},
      {"Ctrl-Shift-Left is Ctrl-Left", "\x1b[1;6D", {Ext(115)}},
      {"Ctrl-Up gives no code", "\x1b[1;5A", {kNoCode}},
      {"Ctrl-Down gives no code", "\x1b[1;5B", {kNoCode}},
      {"Alt-Up gives no code", "\x1b[1;3A", {kNoCode}},
      {"Ctrl-Del gives no code", "\x1b[3;5~", {kNoCode}},
      {"keypad 5 gives no code", "\x1b[E", {kNoCode}},
      {"Shift-Tab", "\x1b[Z", {Ext(15)}},
      {"keypad Enter", "\x1bOM", {"\r"}},
      {"keypad digits", "\x1bOp\x1bOy", {"0", "9"}},
      {"keypad operators", "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn", {"+", "-", "*", "/", "."}},
  });
}

TEST(KeyDecoder, TypedCharactersBecomeTheirCodePage437Codes) {
  Check({
      {"e acute", "\xc3\xa9", {Char(130)}},
      {"box corner", "\xe2\x94\x8c", {Char(218)}},
      {"micro sign", "\xc2\xb5", {Char(230)}},
      {"Greek mu as the micro sign", "\xce\xbc", {Char(230)}},
      {"euro sign, which code page 437 lacks, as EUR", "\xe2\x82\xac", {"E", "U", "R"}},
      {"a ligature as its letters", "\xef\xac\x81", {"f", "i"}},
      {"an emoji has no form", "\xf0\x9f\x98\x80", {kNoCode}},
      {"a CJK character has no form", "\xe4\xb8\xad", {kNoCode}},
  });
}

// Code page 437 draws symbols at the control codes; typed or pasted, such a symbol is
// text: a printable form, or no code and the bell. Never the key of its code (the left
// arrow is the glyph of 27, Esc; the note that of 13, Enter).
TEST(KeyDecoder, SymbolsDrawnAtControlCodesAreTextNeverKeys) {
  struct Symbol {
    int code;
    const char* glyph;
    std::string form;  // empty: no form
  };
  const Symbol kSymbols[] = {
      {1, "☺", ":)"},  {2, "☻", ":)"},  {3, "♥", "<3"}, {4, "♦", ""},     {5, "♣", ""},
      {6, "♠", ""},    {7, "•", "*"},   {8, "◘", ""},   {9, "○", "o"},    {10, "◙", ""},
      {11, "♂", ""},   {12, "♀", ""},   {13, "♪", ""},  {14, "♫", ""},    {15, "☼", "*"},
      {16, "►", ">"},  {17, "◄", "<"},  {18, "↕", ""},  {19, "‼", "!!"},  {20, "¶", ""},
      {21, "§", ""},   {22, "▬", ""},   {23, "↨", ""},  {24, "↑", "^"},   {25, "↓", "v"},
      {26, "→", "->"}, {27, "←", "<-"}, {28, "∟", ""},  {29, "↔", "<->"}, {30, "▲", "^"},
      {31, "▼", "v"},  {127, "⌂", ""},
  };
  ASSERT_EQ(std::size(kSymbols), 32u);
  for (const Symbol& symbol : kSymbols) {
    SCOPED_TRACE(std::to_string(symbol.code) + " " + symbol.glyph);
    size_t at = 0;
    ASSERT_EQ(CodeOf(NextCodePoint(symbol.glyph, at).value_or(0)), symbol.code);
    KeyDecoder decoder;
    decoder.Add(symbol.glyph);
    const std::vector<std::string> keys = decoder.TakeKeys();
    std::vector<std::string> expected;
    for (char byte : symbol.form) expected.emplace_back(1, byte);
    if (symbol.form.empty()) expected.push_back(kNoCode);
    EXPECT_EQ(Show(keys), Show(expected));
    EXPECT_EQ(decoder.TakeRefused(), symbol.form.empty() ? 1 : 0);
  }

  // A paste holding several: every other character as it was, each form's bytes in order.
  KeyDecoder decoder;
  decoder.Add("go \u2190 left \u2022 then \u266A quit \u2192 w\u2194r \u25B2");
  std::string typed;
  for (const std::string& key : decoder.TakeKeys()) {
    ASSERT_LE(key.size(), 1u);
    if (!key.empty()) {
      ASSERT_GE(static_cast<uint8_t>(key[0]), 32) << "a control code";
    }
    typed += key;
  }
  EXPECT_EQ(typed, "go <- left * then  quit -> w<->r ^");
  EXPECT_EQ(decoder.TakeRefused(), 1);
}

// Bytes that make no UTF-8 character. Where each is from A0 to FF they are Latin-1
// characters (a terminal sending Latin-1 under a UTF-8 locale); otherwise no code and
// the bell. A character unfinished at the pause counts so too.
TEST(KeyDecoder, BytesThatMakeNoUtf8AreLatin1OrRingTheBell) {
  struct Bytes {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
    int refused;
  };
  const Bytes kCases[] = {
      {"a Latin-1 letter broken off by the next byte",
       "ab\xe9"
       "cd",
       {"a", "b", Char(130), "c", "d"},
       0},
      {"a letter typed last, at the pause", "caf\xe9", {"c", "a", "f", Char(130)}, 0},
      {"a byte that starts nothing",
       "\xfc"
       "ber",
       {Char(129), "b", "e", "r"},
       0},
      {"a lone continuation byte in its nearest form",
       "\xa9"
       "b",
       {"(", "C", ")", "b"},
       0},
      {"a lead byte and a continuation byte, both Latin-1",
       "\xe9\xbb"
       "x",
       {Char(130), Char(175), "x"},
       0},
      {"two letters: the second breaks the first off", "\xe7\xe0", {Char(135), Char(133)}, 0},
      {"a Latin-1 byte with no form rings",
       "\xa4"
       "x",
       {kNoCode, "x"},
       1},
      {"the section sign is no control code", "\xa7", {kNoCode}, 1},
      {"a C1 byte is no character",
       "a\x85"
       "b",
       {"a", kNoCode, "b"},
       1},
      {"a UTF-8 character broken off",
       "\xe2\x80"
       "z",
       {kNoCode, "z"},
       1},
      {"cut off by the pause", "\xe2\x99", {kNoCode}, 1},
      {"an overlong form",
       "\xe0\x80\xaf"
       "c",
       {kNoCode, "c"},
       1},
      {"a surrogate", "\xed\xa0\x80", {kNoCode}, 1},
      {"Alt with a Latin-1 letter gives no code",
       "\x1b\xe9"
       "x",
       {kNoCode, "x"},
       0},
      {"an escape sequence after it still counts", "\xe9\x1b[A", {Char(130), Ext(72)}, 0},
  };
  for (const Bytes& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.bytes));
    KeyDecoder decoder;
    EXPECT_EQ(Show(Decode(c.bytes, decoder)), Show(c.keys));
    decoder.Add(c.bytes);
    if (decoder.Pending()) decoder.Timeout();
    decoder.TakeKeys();
    EXPECT_EQ(decoder.TakeRefused(), c.refused);
  }
}

// Pasted text from other programs: quotes, dashes and the euro sign in their nearest
// code page 437 forms, each byte a key as if typed; a character with no form is counted
// for the bell, once each.
TEST(KeyDecoder, CharactersCodePage437LacksComeInTheirNearestForm) {
  KeyDecoder decoder;
  decoder.Add("it\u2019s \u201cfine\u201d \u2013 5\u20ac \u2018a\u2019\u2014b\u2026");
  std::string typed;
  for (const std::string& key : decoder.TakeKeys()) typed += key;
  EXPECT_EQ(typed, "it's \"fine\" - 5EUR 'a'-b...");
  EXPECT_EQ(decoder.TakeRefused(), 0);
  decoder.Add("a\u4e2d\U0001F600b");
  EXPECT_EQ(Show(decoder.TakeKeys()), Show({"a", kNoCode, kNoCode, "b"}));
  EXPECT_EQ(decoder.TakeRefused(), 2);
  EXPECT_EQ(decoder.TakeRefused(), 0);
}

TEST(KeyDecoder, EightBitLocaleReadsOneByteACharacter) {
  std::array<char32_t, 128> latin1{};
  for (int i = 0x20; i < 0x80; ++i) latin1[i] = static_cast<char32_t>(0x80 + i);
  const KeyDecoder decoder(latin1);
  const std::vector<Case> cases = {
      {"e acute", "\xe9", {Char(130)}},
      {"u diaeresis", "\xfc", {Char(129)}},
      {"C1 byte is no character",
       "\x85"
       "a",
       {kNoCode, "a"}},
      {"currency sign has no code", "\xa4", {kNoCode}},
      {"section sign is no control code", "\xa7", {kNoCode}},
      {"Alt with e acute", "\x1b\xe9", {kNoCode}},
      {"sequences still work", "\x1b[A", {Ext(72)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.bytes));
    EXPECT_EQ(Show(Decode(c.bytes, decoder)), Show(c.keys));
  }
}

TEST(KeyDecoder, KittyKeyboardProtocol) {
  Check({
      {"letter", "\x1b[97u", {"a"}},
      {"Shift with letter, no text", "\x1b[97;2u", {"A"}},
      {"Shift with the shifted key", "\x1b[49:33;2u", {"!"}},
      {"Shift with text", "\x1b[97:65;2;65u", {"A"}},
      {"Caps Lock", "\x1b[97;65u", {"A"}},
      {"text beyond ASCII", "\x1b[233;1;233u", {Char(130)}},
      {"an arrow is text", "\x1b[8592u", {"<", "-"}},
      {"Ctrl-A", "\x1b[97;5u", {Char(1)}},
      {"Ctrl-Space", "\x1b[32;5u", {Ext(3)}},
      {"Ctrl-backslash", "\x1b[92;5u", {Char(28)}},
      {"Alt-A", "\x1b[97;3u", {Ext(30)}},
      {"Ctrl-Alt-A: Alt counts", "\x1b[97;7u", {Ext(30)}},
      {"Alt-minus", "\x1b[45;3u", {Ext(130)}},
      {"Super-A gives no code", "\x1b[97;9u", {kNoCode}},
      {"Enter", "\x1b[13u", {"\r"}},
      {"Esc", "\x1b[27u", {"\x1b"}},
      {"Backspace", "\x1b[127u", {"\b"}},
      {"Tab", "\x1b[9u", {"\t"}},
      {"Shift-Tab", "\x1b[9;2u", {Ext(15)}},
      {"left Shift alone", "\x1b[57441;2u", {kNoCode}},
      {"right Ctrl alone", "\x1b[57448;5u", {kNoCode}},
      {"left Alt alone", "\x1b[57443;3u", {kNoCode}},
      {"Caps Lock key alone", "\x1b[57358u", {kNoCode}},
      {"a key going up is nothing", "\x1b[97;1:3u", {}},
      {"Shift going up is nothing", "\x1b[57441;1:3u", {}},
      {"a repeat is a press", "\x1b[97;1:2u", {"a"}},
      {"Ctrl-Left with event type", "\x1b[1;5:1D", {Ext(115)}},
      {"Up going up", "\x1b[1;1:3A", {}},
      {"keypad Enter", "\x1b[57414u", {"\r"}},
      {"keypad Left", "\x1b[57417u", {Ext(75)}},
      {"keypad 0", "\x1b[57399u", {"0"}},
      {"F13 gives no code", "\x1b[57376u", {kNoCode}},
      {"xterm's modifyOtherKeys Ctrl-A", "\x1b[27;5;97~", {Char(1)}},
  });
}

TEST(KeyDecoder, RepliesAndUnknownSequencesAreSwallowedWhole) {
  using Kind = TerminalReply::Kind;
  struct Swallowed {
    std::string bytes;
    std::vector<TerminalReply> replies;  // the answers kept for the terminal layer
  };
  const Swallowed kCases[] = {
      {"\x1b[?62;22c", {{Kind::kDeviceAttributes, 0}}},  // device attributes
      {"\x1b[>41;379;0c", {}},                           // secondary device attributes
      {"\x1b[?1u", {{Kind::kKeyboardFlags, 1}}},         // keyboard protocol flags
      {"\x1b[?31u", {{Kind::kKeyboardFlags, 31}}},
      {"\x1bP1$r2 q\x1b\\", {{Kind::kCursorStyle, 2}}},  // cursor style
      {"\x1bP1$r12 q\x1b\\", {{Kind::kCursorStyle, 12}}},
      {"\x1bP1$r123 q\x1b\\", {}},        // no style has three digits
      {"\x1bP0$r\x1b\\", {}},             // cursor style question not understood
      {"\x1bP1+r544e=1b5b41\x1b\\", {}},  // a capability's answer
      {"\x1b[12;40R", {}},                // cursor position
      {"\x1b[1;1R", {}},                  // cursor position that is no F3
      {"\x1b[I", {}},                     // focus in
      {"\x1b[2 q", {}},                   // intermediate byte
      {"\x1b[99z", {}},                   // unknown final byte
      {"\x1b[200~", {}},                  // paste start
      {"\x1b[<0;10;5M", {}},              // mouse report
      {"\x1b]4;255;rgb:eeee/eeee/eeee\x07", {{Kind::kPaletteColour, 255}}},  // ended by BEL
      {"\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
       {{Kind::kPaletteColour, 255}}},  // and by ESC backslash
      {"\x1b]4;1;rgb:cdcd/0000/0000\x07", {{Kind::kPaletteColour, 1}}},
      // The default colours and the cursor's, kept as written when that is a colour's
      // plain spelling (they may be sent back to the terminal).
      {"\x1b]11;rgb:0000/0000/0000\x07", {{Kind::kTextColour, 11, "rgb:0000/0000/0000"}}},
      {"\x1b]12;rgb:cccc/cccc/cccc\x1b\\", {{Kind::kTextColour, 12, "rgb:cccc/cccc/cccc"}}},
      {"\x1b]10;#e5e5e5\x07", {{Kind::kTextColour, 10, "#e5e5e5"}}},
      {"\x1b]12;?\x07", {}},          // the question itself, echoed
      {"\x1b]12;rgb:1/2;3\x07", {}},  // no plain colour
      {"\x1b]12;light red\x07", {}},
      {"\x1b]12;" + std::string(41, 'a') + "\x07", {}},
      {"\x1b]13;rgb:0000/0000/0000\x07", {}},  // no colour asked for
      {"\x1b]112;rgb:0000/0000/0000\x07", {}},
  };
  for (const Swallowed& c : kCases) {
    SCOPED_TRACE(Hex(c.bytes));
    KeyDecoder decoder;
    decoder.Add(c.bytes + "x");
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(Show(decoder.TakeKeys()), Show({"x"}));
    EXPECT_EQ(decoder.TakeReplies(), c.replies);
  }
  Check({
      {"sequence broken by Enter", "\x1b[1;5\r", {"\r"}},
      {"sequence broken by Esc", "\x1b[1;5\x1b[A", {Ext(72)}},
      {"reply string broken by a control byte", "\x1bP1$r2\rq", {"\r", "q"}},
      {"reply string cut off by the pause", "\x1bP1$r2 q", {}},
      {"Alt-] alone gives no code", "\x1b]", {kNoCode}},
      {"Alt-] then a letter", "\x1b]x", {kNoCode, "x"}},
      {"Alt-] then digits", "\x1b]42", {kNoCode, "4", "2"}},
      {"palette reply broken by Enter", "\x1b]4;1;rgb\rz", {"\r", "z"}},
      {"an endless sequence", "\x1b[" + std::string(1000, '1') + "~" + "k", {"k"}},
  });
}

TEST(KeyDecoder, KeysAndSequencesInOneBurstStayInOrder) {
  KeyDecoder decoder;
  decoder.Add("a\x1b[Ab\x1bOPc\x1b[?62c\xc3\xa9\x1b[1;5Dd");
  EXPECT_EQ(Show(decoder.TakeKeys()),
            Show({"a", Ext(72), "b", Ext(59), "c", Char(130), Ext(115), "d"}));
  const std::vector<TerminalReply> kAttributes = {{TerminalReply::Kind::kDeviceAttributes, 0}};
  EXPECT_EQ(decoder.TakeReplies(), kAttributes);
  // A sequence split across reads is completed by the next bytes.
  decoder.Add("\x1b[1;");
  EXPECT_TRUE(decoder.Pending());
  decoder.Add("5C");
  EXPECT_EQ(Show(decoder.TakeKeys()), Show({Ext(116)}));
}

}  // namespace
}  // namespace qy
