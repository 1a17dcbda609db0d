// Longer than 500 lines: one table or scene per editing key and per place the line can
// stand on the screen, all on the one rig at the top.
// The line input: the value a typed line gives, the editing keys, the line's place on
// the screen, the cursor it shows, and Ctrl-C.
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "support/console_rig.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using test::Dump;
using test::Ext;
using test::FakeClock;
using test::HeadlessTerminal;
using test::ScriptEnded;

// These named keys are handed over as whole texts. Keys() keeps such a text together because it
// begins with byte 0, so an extended key must be a list entry of its own and never be glued to
// typed characters.
const std::string kIns = Ext(keys::kIns);
const std::string kDel = Ext(keys::kDel);
const std::string kHome = Ext(keys::kHome);
const std::string kEnd = Ext(keys::kEnd);
const std::string kCtrlLeft = Ext(keys::kCtrlLeft);
const std::string kCtrlRight = Ext(keys::kCtrlRight);
const std::string kCtrlEnd = Ext(keys::kCtrlEnd);
const std::string kTab = keys::Byte(keys::kTab);
// Gives a one-byte text, so a control key can stand in a Keys() list beside plain characters.
// Ctrl('A') is the same text as "\x01", which the glyph case below relies on.
std::string Ctrl(char letter) { return keys::Byte(keys::Ctrl(letter)); }

// Keys as PollKey delivers them: a text beginning with byte 0 is one extended key, any
// other text is one key per byte.
std::vector<std::string> Keys(std::initializer_list<std::string> parts) {
  // Keys({"abc", kHome}) yields four entries: "a", "b", "c" and the whole of kHome. The order of
  // the parts is the order of the key presses.
  std::vector<std::string> keys;
  for (const std::string& part : parts) {
    // An empty part adds no key. Without the empty() test, part[0] would read the string's
    // terminating zero, take the part for an extended key and push an empty text.
    if (!part.empty() && part[0] == '\0') {
      keys.push_back(part);
    } else {
      for (char byte : part) keys.emplace_back(1, byte);
    }
  }
  return keys;
}

// The console rig in light red on black, cleared.
struct LineRig : test::ConsoleRig {
  // The colour is set before the clear because cleared cells take the current colour. The other
  // order would leave the blanks in whatever colour the console started with.
  LineRig() {
    console.SetColour(12, 0);
    console.ClearScreen();
  }
  // Queues the keys at the terminal for ReadLine to fetch. The LineEditor tests skip this and hand
  // their keys straight to Take, so there the queue and the clock play no part.
  void Script(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) terminal.Key(key);
  }
  std::string Text(int row, int column, int length) const {
    return console.screen().Text(row, column, length);
  }
};

// ---------------------------------------------------------------------------------
// The value of a typed line.

TEST(LineValue, TypedLinesGiveTheirValueOrRedoFromStart) {
  struct Case {
    std::string typed;
    std::optional<std::string> value;  // nothing: texts::kRedoFromStart
  };
  // Blanks around a value are dropped, but blanks and commas inside quotes are kept. An opening
  // quote that is never closed runs to the end of the line, trailing blanks included. A comma
  // outside quotes, or anything but blanks after a closing quote, refuses the line, as "ab"c
  // shows.
  const Case cases[] = {
      {"", ""},
      {"     ", ""},
      {"03-05-93", "03-05-93"},
      {"   03-05-93   ", "03-05-93"},
      {"a b  c ", "a b  c"},
      {"\"03-05-93\"", "03-05-93"},
      {"  \" a, b \"   ", " a, b "},
      {"\"open, to the end  ", "open, to the end  "},
      {"\"\"", ""},
      {"a\"b\"", "a\"b\""},  // a quote inside an unquoted value is an ordinary character
      {std::string("\x01\x1a", 2), std::string("\x01\x1a", 2)},
      {"03-05,93", std::nullopt},
      {",", std::nullopt},
      {"  ab,", std::nullopt},
      {"\"ab\"c", std::nullopt},
      {"\"ab\"  ,", std::nullopt},
      {"\"ab\" \"cd\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed [" + c.typed + "]");
    LineRig rig;
    rig.console.MoveCursor(5, 1);
    rig.terminal.Type(c.typed);
    rig.terminal.Key(test::kEnter);
    rig.terminal.Type("next");  // the answer to a texts::kRedoFromStart
    rig.terminal.Key(test::kEnter);
    // An accepted line ends this call at the first Enter. A refused one keeps the call going, so
    // it consumes the second line too and returns "next".
    const std::string value = ReadLine(rig.console);
    if (c.value) {
      EXPECT_EQ(value, *c.value);
      EXPECT_EQ(rig.console.QueuedKeys(), 5u);  // "next" and Enter are left
      EXPECT_EQ(rig.console.screen().Row(), 6);
      EXPECT_EQ(rig.console.screen().Column(), 1);
    } else {
      EXPECT_EQ(value, "next");
      // The refused line stood on row 5 and Enter went to row 6. That row stays empty, the message
      // comes on row 7 and a fresh prompt on row 8.
      EXPECT_EQ(rig.Text(7, 1, 16), "Redo from start ") << Dump(rig.console.screen());
      EXPECT_EQ(rig.Text(8, 1, 7), "? next ");
    }
  }
}

TEST(ReadLine, PromptAndTypingStartAtTheCursorAndEnterMovesBelow) {
  LineRig rig;
  rig.console.MoveCursor(14, 23);
  rig.console.PrintText(texts::kEnterNewDate, Ending::Stay);
  rig.terminal.Type("03-05-93\r");
  EXPECT_EQ(ReadLine(rig.console), "03-05-93");
  // The prompt text starts at column 23 and leaves the cursor at 61, where "? " is printed, so
  // typing begins at column 63. The eleven cells read are "? ", the eight typed characters and one
  // blank, which shows that nothing trails the date.
  EXPECT_EQ(rig.Text(14, 61, 11), "? 03-05-93 ");
  EXPECT_EQ(rig.console.screen().At(14, 63).foreground, 12);
  EXPECT_EQ(rig.console.screen().Row(), 15);
  EXPECT_EQ(rig.console.screen().Column(), 1);
}

TEST(ReadLine, EachRedoFromStartMovesThreeRowsLowerAndScrollsAtTheBottom) {
  LineRig rig;
  // The word is a witness for scrolling: it is printed above the input and never touched again, so
  // the number of rows it has risen is the number of scrolls.
  rig.console.MoveCursor(10, 1);
  rig.console.PrintText("mark", Ending::Stay);
  rig.console.MoveCursor(16, 1);
  rig.terminal.Type(
      "a,1\r"
      "b,2\r"
      "c,3\r"
      "ok\r");
  EXPECT_EQ(ReadLine(rig.console), "ok");
  // Typed at 16, 19, 22; the third Redo from start and the last Enter each scroll the
  // region up by one row.
  const Screen& screen = rig.console.screen();
  EXPECT_EQ(rig.Text(8, 1, 4), "mark") << Dump(screen);
  // Rows are where the text was printed less the scrolls that came after it. The first line,
  // printed on row 16, rose twice to 14, and its message went from 18 to 16. "ok" was typed on row
  // 24 after the first scroll and rose once, to 23.
  EXPECT_EQ(rig.Text(14, 1, 6), "? a,1 ");
  EXPECT_EQ(rig.Text(15, 1, 80), std::string(80, ' '));
  EXPECT_EQ(rig.Text(16, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.Text(17, 1, 6), "? b,2 ");
  EXPECT_EQ(rig.Text(19, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.Text(20, 1, 6), "? c,3 ");
  EXPECT_EQ(rig.Text(21, 1, 80), std::string(80, ' '));
  EXPECT_EQ(rig.Text(22, 1, 16), "Redo from start ");
  EXPECT_EQ(rig.Text(23, 1, 5), "? ok ");
  EXPECT_EQ(rig.Text(24, 1, 80), std::string(80, ' '));
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 1);
}

// ---------------------------------------------------------------------------------
// Editing keys. The line starts at row 5, column 3, after "? ".

struct EditCase {
  // One row of an editing table. The cursor is a zero-based index into the line, so it equals the
  // line's length when it stands after the last character. Cases that leave bells out expect
  // silence.
  const char* name;
  std::vector<std::string> keys;
  std::string line;
  size_t cursor;
  int bells = 0;
};

// Runs each case on a fresh rig and editor, then compares the editor's own line and cursor with
// what the screen shows. The two are checked separately because an edit could be right in one and
// wrong in the other.
void RunEditCases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig;
    rig.console.MoveCursor(5, 1);
    // Constructing the editor already prints "? " at the cursor, so the cursor has to be placed
    // first. The prompt takes columns 1 and 2, and index 0 of the line falls on column 3.
    LineEditor editor(rig.console, CurrentCursorLook(rig.console));
    for (const std::string& key : c.keys) {
      // Keys that finish the line, such as Enter, have no place in these tables, since every step
      // must answer Editing. A failed ASSERT returns from this helper, so the later cases of the
      // same table are then not run.
      ASSERT_EQ(editor.Take(key), LineEditor::Step::Editing);
    }
    EXPECT_EQ(editor.line(), c.line);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(rig.terminal.Bells(), c.bells);
    // What the screen shows is the line, and blanks where a longer one stood.
    ASSERT_LT(c.line.size(), 78u);
    // The whole row is compared, so a leftover character from a longer line is caught. For "abc"
    // that is 2 + 3 + 75 = 80 cells. The length check above keeps the unsigned subtraction from
    // wrapping round.
    EXPECT_EQ(rig.Text(5, 1, 80), "? " + c.line + std::string(78 - c.line.size(), ' '))
        << Dump(rig.console.screen());
    EXPECT_EQ(rig.console.screen().Row(), 5);
    EXPECT_EQ(rig.console.screen().Column(), 3 + static_cast<int>(c.cursor));
  }
}

TEST(LineEditor, TypingOverwritingAndInserting) {
  // Typing starts in overwrite mode. In "Ins toggles back", X is inserted before "abcd" to give
  // "Xabcd" with the cursor at 1; the second Ins switches back, so Y replaces the "a" and the
  // result is "XYbcd" with the cursor at 2.
  RunEditCases({
      {"typing", Keys({"abc"}), "abc", 3},
      {"overwrite mode replaces", Keys({"abcd", kHome, "XY"}), "XYcd", 2},
      {"Ins inserts", Keys({"abcd", kHome, kIns, "XY"}), "XYabcd", 2},
      {"Ins toggles back", Keys({"abcd", kHome, kIns, "X", kIns, "Y"}), "XYbcd", 2},
      {"Ctrl-R toggles", Keys({"abcd", kHome, Ctrl('R'), "X", Ctrl('R'), "Y"}), "XYbcd", 2},
      {"insert in the middle", Keys({"abcd", test::kLeft, test::kLeft, kIns, "XY"}), "abXYcd", 4},
      {"Ctrl glyphs are taken",
       Keys({Ctrl('A'), Ctrl('D'), Ctrl('O'), Ctrl('P'), Ctrl('Q'), Ctrl('S'), Ctrl('V'), Ctrl('W'),
             Ctrl('X'), Ctrl('Y'), Ctrl('Z')}),
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11},
      {"codes 127 to 255 are glyphs", Keys({"\x7f\x80\xff"}), "\x7f\x80\xff", 3},
  });
}

// Several moves are reachable both by an extended key and by a control byte, and the table mixes
// the two forms. "word left twice", for instance, presses Ctrl-Left and then Ctrl-B and expects
// two equal steps.
TEST(LineEditor, CursorMoves) {
  // Word moves stop on the first character of a word. In "one two  three" the words begin at 0, 4
  // and 9, so two steps left from the end, 14, give 9 and then 4. Punctuation counts as a gap:
  // from the end of "a-b.." the step passes both dots and lands on "b" at 2. With no further word
  // to the right, the cursor goes to the end of the line.
  RunEditCases({
      {"Left", Keys({"abc", test::kLeft}), "abc", 2},
      {"Ctrl-]", Keys({"abc", "\x1d", "\x1d"}), "abc", 1},
      {"Left stops at the start", Keys({"ab", test::kLeft, test::kLeft, test::kLeft}), "ab", 0},
      {"Right", Keys({"abc", kHome, test::kRight}), "abc", 1},
      {"Ctrl-\\", Keys({"abc", kHome, "\x1c", "\x1c"}), "abc", 2},
      {"Right at the end adds a blank", Keys({"ab", test::kRight, "\x1c"}), "ab  ", 4},
      {"Home, End", Keys({"abc", kHome, kEnd}), "abc", 3},
      {"Ctrl-K", Keys({"abc", Ctrl('K')}), "abc", 0},
      {"Ctrl-N", Keys({"abc", kHome, Ctrl('N')}), "abc", 3},
      {"word left", Keys({"one two  three", kCtrlLeft}), "one two  three", 9},
      {"word left twice", Keys({"one two  three", kCtrlLeft, Ctrl('B')}), "one two  three", 4},
      {"word left to the start", Keys({"one two", kCtrlLeft, kCtrlLeft, kCtrlLeft}), "one two", 0},
      {"word left over punctuation", Keys({"a-b..", kCtrlLeft}), "a-b..", 2},
      {"word left from inside a word", Keys({"abc def", test::kLeft, kCtrlLeft}), "abc def", 4},
      {"word right", Keys({"one two  three", kHome, kCtrlRight}), "one two  three", 4},
      {"word right twice", Keys({"one two  three", kHome, kCtrlRight, Ctrl('F')}), "one two  three",
       9},
      {"word right to the end", Keys({"one two--", kHome, kCtrlRight, kCtrlRight}), "one two--", 9},
      {"word right from inside a word", Keys({"abc def", kHome, test::kRight, kCtrlRight}),
       "abc def", 4},
      {"word right from blanks", Keys({"ab  cd", kHome, test::kRight, test::kRight, kCtrlRight}),
       "ab  cd", 4},
  });
}

TEST(LineEditor, Deleting) {
  // Backspace at index 0 behaves like Del and takes the character under the cursor, while Del at
  // the end removes nothing and stays silent. Ctrl-End keeps what lies before the cursor: at index
  // 2 of "abcdef" it leaves "ab". Esc and Ctrl-U empty the line wherever the cursor stands.
  RunEditCases({
      {"Backspace", Keys({"abc", test::kBackspace}), "ab", 2},
      {"Ctrl-H in the middle", Keys({"abc", test::kLeft, Ctrl('H')}), "ac", 1},
      {"Backspace at the start takes the character at the cursor",
       Keys({"abc", kHome, test::kBackspace}), "bc", 0},
      {"Backspace on an empty line", Keys({test::kBackspace}), "", 0},
      {"Del", Keys({"abc", kHome, kDel}), "bc", 0},
      {"Del at the end", Keys({"abc", kDel}), "abc", 3},
      {"Ctrl-End", Keys({"abcdef", kHome, test::kRight, test::kRight, kCtrlEnd}), "ab", 2},
      {"Ctrl-E", Keys({"abcdef", test::kLeft, Ctrl('E')}), "abcde", 5},
      {"Ctrl-End at the end", Keys({"abc", kCtrlEnd}), "abc", 3},
      {"Esc", Keys({"abcdef", test::kLeft, test::kEsc}), "", 0},
      {"Ctrl-U", Keys({"abcdef", kHome, Ctrl('U')}), "", 0},
      {"typing after Esc", Keys({"abcdef", test::kEsc, "xy"}), "xy", 2},
  });
}

TEST(LineEditor, Tabs) {
  // Stops are multiples of 8 in the line's index, not in screen columns, although the line begins
  // at column 3. From index 3 a Tab gives 5 blanks, and from 8 it gives 8 more. In overwrite mode
  // a Tab at index 1 of "abcdefghij" blanks indexes 1 to 7 and leaves "ij"; in insert mode the
  // same 7 blanks push the rest along.
  RunEditCases({
      {"Tab on an empty line", Keys({kTab}), std::string(8, ' '), 8},
      {"Tab to the next stop", Keys({"abc", kTab}), "abc     ", 8},
      {"Tab on a stop moves a whole 8", Keys({"abcdefgh", Ctrl('I')}),
       "abcdefgh" + std::string(8, ' '), 16},
      {"overwrite: blanks replace", Keys({"abcdefghij", kHome, test::kRight, kTab}), "a       ij",
       8},
      {"overwrite: blanks extend", Keys({"abcdefghij", kHome, test::kRight, kTab, kTab}),
       "a" + std::string(15, ' '), 16},
      {"insert: blanks go in", Keys({"abcd", kHome, test::kRight, kIns, kTab}), "a       bcd", 8},
  });
}

TEST(LineEditor, IgnoredAndBeepingKeysChangeNothing) {
  const std::vector<std::string> ignored = {Ext(59), Ext(68), Ext(133), Ext(134),
                                            Ext(84), Ext(94), Ext(104), Ext(140)};
  // The last entry is a lone zero byte, one byte long, and not an extended key. It is built with
  // an explicit count because a string made from the literal "\0" would be empty.
  const std::vector<std::string> beeping = {test::kUp,
                                            Ext(80),
                                            Ext(73),
                                            Ext(81),
                                            Ext(15),
                                            Ext(119),
                                            Ext(132),
                                            Ext(118),
                                            Ext(114),
                                            Ext(16),
                                            Ext(30),
                                            Ext(50),
                                            Ext(120),
                                            Ext(129),
                                            Ctrl('G'),
                                            Ctrl('L'),
                                            Ctrl('T'),
                                            "\x1e",
                                            "\x1f",
                                            Ext(3),
                                            Ext(130),
                                            Ext(131),
                                            std::string(1, '\0')};
  // The flag picks the list and also gives the expected number of bells, so the two lists share
  // one body and must differ in nothing but the sound.
  for (bool beeps : {false, true}) {
    for (const std::string& key : beeps ? beeping : ignored) {
      SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(key[0]) << ","
                                      << (key.size() > 1 ? static_cast<int>(key[1]) : -1));
      LineRig rig;
      rig.console.MoveCursor(5, 1);
      LineEditor editor(rig.console, CurrentCursorLook(rig.console));
      // The cursor stands inside the line with insert mode on, so a key that moved, deleted, typed
      // or switched modes would show up. Ins has to come after Left, because Left switches insert
      // mode off.
      for (const std::string& k : Keys({"abc", test::kLeft, kIns})) editor.Take(k);
      editor.Take(key);
      EXPECT_EQ(rig.terminal.Bells(), beeps ? 1 : 0);
      EXPECT_EQ(editor.line(), "abc");
      EXPECT_EQ(editor.cursor(), 2u);
      EXPECT_TRUE(editor.inserting());  // insert mode stays as it was
      EXPECT_EQ(rig.Text(5, 1, 8), "? abc   ");
    }
  }
}

TEST(LineEditor, WhichKeysSwitchInsertModeOff) {
  // These are the cursor moves, the keys that cut the line short or empty it, and Ctrl-J. Both the
  // extended key and its control byte are listed where a function has two.
  const std::vector<std::string> off = {test::kLeft, "\x1d",    test::kRight, "\x1c",    kHome,
                                        Ctrl('K'),   kEnd,      Ctrl('N'),    kCtrlLeft, Ctrl('B'),
                                        kCtrlRight,  Ctrl('F'), kCtrlEnd,     Ctrl('E'), test::kEsc,
                                        Ctrl('U'),   Ctrl('J')};
  // Typing, Tab and the single-character deletions leave the mode alone. F1 and Up stand for the
  // ignored and the beeping keys.
  const std::vector<std::string> kept = {"x",  Ctrl('A'), test::kBackspace, kDel,
                                         kTab, test::kF1, test::kUp};
  for (bool switches_off : {true, false}) {
    for (const std::string& key : switches_off ? off : kept) {
      SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(key[0]) << ","
                                      << (key.size() > 1 ? static_cast<int>(key[1]) : -1));
      LineRig rig;
      rig.console.MoveCursor(5, 1);
      LineEditor editor(rig.console, CurrentCursorLook(rig.console));
      // Two Lefts from the end put the cursor at index 5 of 7, so moves in both directions and
      // deletions have something to work on. The mode is switched on last and asserted before the
      // key under test, otherwise a key could seem to switch off what was never on.
      for (const std::string& k : Keys({"abc def", test::kLeft, test::kLeft, kIns})) {
        editor.Take(k);
      }
      ASSERT_TRUE(editor.inserting());
      editor.Take(key);
      EXPECT_EQ(editor.inserting(), !switches_off);
    }
  }
}

TEST(LineEditor, CtrlJOnlySwitchesInsertModeOff) {
  LineRig rig;
  rig.console.MoveCursor(5, 1);
  LineEditor editor(rig.console, CurrentCursorLook(rig.console));
  for (const std::string& k : Keys({"abc", test::kLeft, kIns, Ctrl('J'), "X"})) editor.Take(k);
  // X replaced the "c", which proves that overwrite mode was back. Had Ctrl-J left insert mode on,
  // the line would be "abXc"; had it entered a glyph or moved the cursor, the text would differ as
  // well.
  EXPECT_EQ(editor.line(), "abX");
  EXPECT_EQ(editor.cursor(), 3u);
  EXPECT_EQ(rig.terminal.Bells(), 0);
}

TEST(LineEditor, TheLineHoldsAtMost255CharactersAndEachRefusedKeyBeepsOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // after 255 x's
    std::string tail;               // the line's last characters afterwards
    size_t cursor;
    int bells;
  };
  // The limit is on the length, not on the cursor's place: an insert at index 0 is refused because
  // it would make 256 characters, while overwriting there is accepted. A Tab is taken whole or not
  // at all. From index 253 the next stop is 256, past the limit, so no blank is written, the
  // cursor stays and the bell rings once.
  const Case cases[] = {
      {"the 256th character", Keys({"y"}), "xx", 255, 1},
      {"three more characters", Keys({"yyy"}), "xx", 255, 3},
      {"Right at the end", Keys({test::kRight}), "xx", 255, 1},
      {"Tab at the end", Keys({kTab}), "xx", 255, 1},
      {"Tab that would pass the end", Keys({kHome, Ctrl('N'), test::kLeft, test::kLeft, kTab}),
       "xx", 253, 1},
      {"insert at the start", Keys({kHome, kIns, "y"}), "xx", 0, 1},
      {"overwrite at the start is fine", Keys({kHome, "y"}), "xx", 1, 0},
      {"overwrite at the last character", Keys({test::kLeft, "y"}), "xy", 255, 0},
      {"room again after a Backspace", Keys({test::kBackspace, "y", "z"}), "xy", 255, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig;
    rig.console.MoveCursor(5, 1);
    LineEditor editor(rig.console, CurrentCursorLook(rig.console));
    // The line is filled in silence, so the 255th character must be accepted without a bell. Bells
    // counted afterwards then belong to the case's own keys.
    for (int i = 0; i < 255; ++i) editor.Take("x");
    ASSERT_EQ(editor.line().size(), 255u);
    ASSERT_EQ(rig.terminal.Bells(), 0);
    for (const std::string& key : c.keys) editor.Take(key);
    EXPECT_EQ(editor.line().size(), 255u);
    // Index 253 leaves the last two characters. After a Backspace and "y" they are "xy", and the
    // "z" that follows is refused because the line is full again.
    EXPECT_EQ(editor.line().substr(253), c.tail);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(rig.terminal.Bells(), c.bells);
  }
}

// ---------------------------------------------------------------------------------
// The line on the screen.

// A paste past the line's end is not a person: the keys of a burst that has outrun the
// keyboard's 15-key type-ahead ring no bell, so a burst rings for its last 14 refused
// keys (the 15th from the end is Enter's) whatever its length. A person's refused keys
// each ring, as before.
TEST(ReadLine, APastedBurstPastTheLineRingsForItsLastKeysOnly) {
  struct Case {
    const char* name;
    int refused;
    int64_t gap_ms;  // between the refused keys; 0: pasted with the line
    int bells;
  };
  // A paste of 300 characters fills the line with 255 and has 45 refused. The second paste has the
  // same expected bells with far more refused keys, so the count may not grow with the length. In
  // the last case each key is dealt with before the next arrives, and all 20 ring.
  const Case cases[] = {
      {"a paste of 300 characters", 45, 0, 14},
      {"a paste of 100,000 characters", 100000 - 255, 0, 14},
      {"twenty keys typed after the line, a bell apart", 20, 300, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig;
    rig.terminal.Type(std::string(255, 'x'));
    // The second argument is a time on the fake clock, not a wait after the previous key, hence
    // the multiplication. With a gap of 300 the refused keys arrive at 300, 600 and so on to 6000,
    // and Enter at 6300. A gap of 0 puts everything at the same moment.
    for (int i = 0; i < c.refused; ++i) rig.terminal.Key("y", c.gap_ms * (i + 1));
    rig.terminal.Key("\r", c.gap_ms * (c.refused + 1));
    EXPECT_EQ(ReadLine(rig.console), std::string(255, 'x'));
    EXPECT_EQ(rig.terminal.Bells(), c.bells);
  }
}

TEST(LineEditor, ALongLineContinuesAtColumn1OfTheNextRow) {
  LineRig rig;
  rig.console.MoveCursor(14, 61);  // as the date dialog leaves it: typing at column 63
  LineEditor editor(rig.console, CurrentCursorLook(rig.console));
  const Screen& screen = rig.console.screen();
  // Exactly as many letters as row 14 can hold: the prompt takes columns 61 and 62, which leaves
  // 63 to 80. The next cell is therefore column 1 of row 15, and the cursor is shown there before
  // anything is typed into it.
  const std::string first18 = "abcdefghijklmnopqr";
  for (const std::string& k : Keys({first18})) editor.Take(k);
  EXPECT_EQ(rig.Text(14, 61, 20), "? " + first18);
  EXPECT_EQ(screen.Row(), 15);  // the cursor is on the cell of index 18
  EXPECT_EQ(screen.Column(), 1);
  for (const std::string& k : Keys({"st"})) editor.Take(k);
  EXPECT_EQ(rig.Text(15, 1, 3), "st ");
  EXPECT_EQ(screen.Column(), 3);
  // An insert at the start shifts the whole line across the row end.
  for (const std::string& k : Keys({kHome, kIns, "12"})) editor.Take(k);
  // The line is now 20 characters long. The two new digits and "a" to "p" fill the 18 cells of row
  // 14, and "qrst" is pushed to row 15. The cursor, at index 2, stands on column 63 + 2 = 65.
  EXPECT_EQ(rig.Text(14, 63, 18), "12abcdefghijklmnop");
  EXPECT_EQ(rig.Text(15, 1, 5), "qrst ");
  EXPECT_EQ(screen.Row(), 14);
  EXPECT_EQ(screen.Column(), 65);
  // Deleting blanks what the shorter line no longer uses, on both rows.
  for (const std::string& k : Keys({kDel, kDel, kDel, kDel})) editor.Take(k);
  // Four Dels at index 2 removed "abcd", so 18 characters remain and fit on row 14 exactly. Row 15
  // has to be wiped even though no part of the line lies there any more.
  EXPECT_EQ(rig.Text(14, 63, 18), "12efghijklmnopqrst");
  EXPECT_EQ(rig.Text(15, 1, 5), "     ") << Dump(screen);
  for (const std::string& k : Keys({test::kEsc})) editor.Take(k);
  EXPECT_EQ(rig.Text(14, 61, 20), "? " + std::string(18, ' '));
  EXPECT_EQ(screen.Row(), 14);
  EXPECT_EQ(screen.Column(), 63);
  // 255 characters from column 63 end on row 17.
  for (int i = 0; i < 255; ++i) editor.Take("z");
  // The line was emptied first, so all 255 are new. Row 14 takes 18, rows 15 and 16 take 80 each,
  // which makes 178, and the remaining 77 end in column 77 of row 17 with the cursor in the next
  // cell.
  EXPECT_EQ(rig.Text(17, 1, 77), std::string(77, 'z'));
  EXPECT_EQ(rig.Text(17, 78, 3), "   ");
  EXPECT_EQ(screen.Row(), 17);
  EXPECT_EQ(screen.Column(), 78);
}

TEST(LineEditor, ALineReachingPastTheBottomScrollsTheRegion) {
  LineRig rig;
  rig.console.MoveCursor(10, 1);
  rig.console.PrintText("mark", Ending::Stay);
  rig.console.MoveCursor(24, 61);
  LineEditor editor(rig.console, CurrentCursorLook(rig.console));
  const Screen& screen = rig.console.screen();
  for (const std::string& k : Keys({"abcdefghijklmnopq"})) editor.Take(k);  // to column 79
  EXPECT_EQ(rig.Text(10, 1, 4), "mark");
  EXPECT_EQ(screen.Row(), 24);
  editor.Take("r");  // column 80: the cursor's cell is below the bottom, so it scrolls
  EXPECT_EQ(rig.Text(9, 1, 4), "mark") << Dump(screen);
  // The prompt and text rose to row 23 together with the mark. The editor has to move its idea of
  // where the line starts by the same amount, or the next keys would be drawn a row too low; the
  // Home below checks this.
  EXPECT_EQ(rig.Text(23, 61, 20), "? abcdefghijklmnopqr");
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 1);
  for (const std::string& k : Keys({"st", kHome})) editor.Take(k);
  EXPECT_EQ(rig.Text(24, 1, 3), "st ");
  EXPECT_EQ(screen.Row(), 23);
  EXPECT_EQ(screen.Column(), 63);
  // Inserting at the start pushes text across the bottom row's end: nothing more
  // scrolls while the line still fits in the rows it has.
  for (const std::string& k : Keys({kIns, "12"})) editor.Take(k);
  EXPECT_EQ(rig.Text(9, 1, 4), "mark");
  EXPECT_EQ(rig.Text(24, 1, 5), "qrst ");
}

TEST(LineEditor, AnInsertThatPushesTheLinePastTheBottomScrollsTheRegion) {
  LineRig rig;
  rig.console.MoveCursor(10, 1);
  rig.console.PrintText("mark", Ending::Stay);
  rig.console.MoveCursor(24, 61);
  LineEditor editor(rig.console, CurrentCursorLook(rig.console));
  const Screen& screen = rig.console.screen();
  // 18 characters fill row 24 to column 80 while the cursor stays inside the row.
  for (const std::string& k : Keys({"abcdefghijklmnopq", kHome, kIns, "X"})) editor.Take(k);
  // The line has 18 characters and ends in column 80, but the cursor is at index 1, so no cell
  // below the bottom row is needed yet. With the cursor after the 18th character the region would
  // scroll, as in the test before.
  EXPECT_EQ(rig.Text(10, 1, 4), "mark");
  EXPECT_EQ(rig.Text(24, 61, 20), "? Xabcdefghijklmnopq");
  editor.Take("Y");  // the last character goes to column 1 below the bottom row
  EXPECT_EQ(rig.Text(9, 1, 4), "mark") << Dump(screen);
  // With 19 characters, 18 stay beside the prompt on what is now row 23, and "q" alone goes to row
  // 24. The cursor, at index 2, followed its text up to column 65.
  EXPECT_EQ(rig.Text(23, 61, 20), "? XYabcdefghijklmnop");
  EXPECT_EQ(rig.Text(24, 1, 2), "q ");
  EXPECT_EQ(screen.Row(), 23);
  EXPECT_EQ(screen.Column(), 65);
  // End moves to index 19, one cell past "q", which is column 2 of row 24. That cell already
  // exists, so a second scroll here would be wrong.
  editor.Take(kEnd);
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 2);
  EXPECT_EQ(rig.Text(9, 1, 4), "mark");
}

TEST(LineEditor, APromptEndingInColumn80StartsTheLineBelow) {
  LineRig rig;
  rig.console.MoveCursor(5, 79);
  LineEditor editor(rig.console, CurrentCursorLook(rig.console));
  EXPECT_EQ(rig.Text(5, 79, 2), "? ");
  // The cursor is shown on the cell the first character will take. Left to itself, the screen
  // would keep it waiting after column 80 of row 5.
  EXPECT_EQ(rig.console.screen().Row(), 6);
  EXPECT_EQ(rig.console.screen().Column(), 1);
  editor.Take("a");
  EXPECT_EQ(rig.Text(6, 1, 2), "a ");
}

TEST(ReadLine, EnterMovesBelowTheRowWhereTheCursorStood) {
  LineRig rig;
  rig.console.MoveCursor(14, 61);
  rig.Script(Keys({"abcdefghijklmnopqrstu", kHome, test::kEnter}));
  EXPECT_EQ(ReadLine(rig.console), "abcdefghijklmnopqrstu");
  // The text runs on to row 15, where "stu" stands, but Home took the cursor back to row 14. Enter
  // goes by the cursor's row and not by the end of the line, so it lands on the row that holds
  // "stu".
  EXPECT_EQ(rig.console.screen().Row(), 15);
  EXPECT_EQ(rig.console.screen().Column(), 1);
}

// ---------------------------------------------------------------------------------
// The cursor while editing.

TEST(LineEditor, ShowsItsCursorTallerInInsertModeAndPutsTheCallersBack) {
  struct Case {
    int visible, first, last;
    int insert_first;
  };
  // The hidden cursors check that the editor shows one whatever the caller had. In insert mode the
  // first scan line becomes 4 and the last stays the caller's, so 15-15 turns into 4-15 and 0-7
  // into 4-7.
  const Case cases[] = {{0, 15, 15, 4}, {1, 0, 7, 4}, {0, 7, 7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.visible << " " << c.first << "-" << c.last);
    LineRig rig;
    rig.console.SetCursor(c.visible, c.first, c.last);
    rig.console.MoveCursor(5, 1);
    const Screen& screen = rig.console.screen();
    LineEditor editor(rig.console, CurrentCursorLook(rig.console));
    EXPECT_TRUE(screen.CursorVisible());
    EXPECT_EQ(screen.ShapeFirst(), c.first);
    EXPECT_EQ(screen.ShapeLast(), c.last);
    editor.Take(kIns);
    EXPECT_TRUE(screen.CursorVisible());
    EXPECT_EQ(screen.ShapeFirst(), c.insert_first);
    EXPECT_EQ(screen.ShapeLast(), c.last);
    // Typing redraws the line, and the insert shape has to survive that. Only the later Left,
    // which ends insert mode, brings the first scan line back.
    editor.Take("a");
    EXPECT_EQ(screen.ShapeFirst(), c.insert_first);
    editor.Take(test::kLeft);  // switches insert mode off
    EXPECT_EQ(screen.ShapeFirst(), c.first);
    EXPECT_EQ(screen.ShapeLast(), c.last);
  }
}

TEST(ReadLine, PutsTheCallersCursorBackWhenTheLineIsDone) {
  LineRig rig;
  rig.console.SetCursor(0, 15);
  rig.console.MoveCursor(5, 1);
  // The first line, "ab,", is refused and the second accepted, and both end with insert mode on.
  // The caller's hidden 15-15 cursor must therefore come back from the insert shape, after a call
  // that ran through two lines.
  rig.Script(Keys({"ab", kIns, ",", test::kEnter, "c", kIns, test::kEnter}));
  EXPECT_EQ(ReadLine(rig.console), "c");
  EXPECT_FALSE(rig.console.screen().CursorVisible());
  EXPECT_EQ(rig.console.screen().ShapeFirst(), 15);
  EXPECT_EQ(rig.console.screen().ShapeLast(), 15);
}

TEST(ReadLine, SleepsUntilKeysArrive) {
  LineRig rig;
  rig.console.MoveCursor(5, 1);
  rig.terminal.Key("a", 1000);
  rig.terminal.Key(test::kEnter, 60000);
  // The fake clock moves only while the program sleeps for a key: a loop that polled
  // again at once would never see the keys arrive.
  EXPECT_EQ(ReadLine(rig.console), "a");
  // The clock stands exactly at Enter's arrival, so the wait neither ended early nor ran past the
  // key.
  EXPECT_EQ(rig.clock.NowMs(), 60000);
}

// ---------------------------------------------------------------------------------
// Ctrl-C.

TEST(ReadLine, CtrlCShowsBreakAfterTheTypedTextAndEndsTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int row, column;        // where "*Break*" starts
    int break_row2_length;  // characters of it on the next row
    const char* typed_start;
  };
  // The break text follows the end of the line and not the cursor: "abc" fills columns 3 to 5, so
  // it starts at 6 although Home was pressed. With 75 letters the line ends in column 77, "*Br"
  // fills 78 to 80 and the other 4 characters go to the next row.
  const Case cases[] = {
      {"short line", Keys({"abc", kHome}), 5, 6, 0, "abc"},
      {"line ending near column 80", Keys({std::string(75, 'a')}), 5, 78, 4, "aaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig;
    rig.console.MoveCursor(5, 1);
    rig.Script(c.keys);
    rig.terminal.Key(Ctrl('C'));
    rig.terminal.Type("xyz");    // typed ahead: discarded
    rig.terminal.Key("q", 100);  // typed after the break is shown: never reaches the queue
    // A value that cannot pass for the expected 0, so the check below fails if no ProgramEnd was
    // caught.
    int status = -1;
    try {
      ReadLine(rig.console);
      ADD_FAILURE() << "ReadLine returned";
    } catch (const ProgramEnd& end) {
      status = end.exit_status;
    }
    EXPECT_EQ(status, 0);
    // The two counts tell the stages apart. "xyz" had arrived and was thrown away, so the
    // console's queue is empty, while "q", due at 100, is still with the terminal, which means
    // that the program ended without waiting for another key.
    EXPECT_EQ(rig.console.QueuedKeys(), 0u);
    EXPECT_EQ(rig.terminal.KeysLeft(), 1u);
    const int on_row = 7 - c.break_row2_length;
    EXPECT_EQ(rig.Text(c.row, c.column, on_row), std::string("*Break*").substr(0, on_row))
        << Dump(rig.console.screen());
    if (c.break_row2_length > 0) {
      EXPECT_EQ(rig.Text(c.row + 1, 1, c.break_row2_length + 1),
                std::string("*Break*").substr(on_row) + " ");
    }
    EXPECT_EQ(rig.Text(5, 3, 3), c.typed_start);  // the typed text stays
    // The cursor ends at the start of the row below the last part of the break text: row 6 for the
    // short line, and row 7 for the one whose break text spills over.
    EXPECT_EQ(rig.console.screen().Row(), c.row + 1 + (c.break_row2_length > 0 ? 1 : 0));
    EXPECT_EQ(rig.console.screen().Column(), 1);
  }
}

}  // namespace
}  // namespace qy
