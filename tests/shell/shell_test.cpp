// The title screen, the main menu and the exit screen, as scripted runs.
#include <gtest/gtest.h>

#include "console/cp437.h"
#include "console/failure.h"
#include "shell/shell.h"
#include "support/diary_rig.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using test::DiaryRig;
using test::Dump;
using test::Ext;
using Outcome = DiaryRig::Outcome;

// Both column bounds are inclusive, and the background has to be black throughout. The ASSERTs
// return from this helper only: the first wrong cell ends the call with one message instead of up
// to 77, and the calling test goes on.
void ExpectColours(DiaryRig& rig, int row, int first, int last, int foreground) {
  for (int column = first; column <= last; ++column) {
    const Cell& cell = rig.screen().At(row, column);
    ASSERT_EQ(cell.foreground, foreground) << "row " << row << " column " << column;
    ASSERT_EQ(cell.background, 0);
  }
}

TEST(TitleScreen, DrawsItsRowsInTheirColours) {
  DiaryRig rig;
  rig.terminal.Key("x", 20000);  // ends the program's run at the menu
  TitleScreen(rig.console);
  // The scripted key is not due until 20000, so the title's wait ran out by itself.
  EXPECT_EQ(rig.clock.NowMs(), 15000);
  // Row counts screen cells, not bytes: 77 cells from column 3 end at column 79, though each heart
  // takes three bytes in the UTF-8 text it returns.
  EXPECT_EQ(rig.Row(6, 3, 77), [] {
    std::string s;
    for (int i = 0; i < 77; ++i) s += "♥";
    return s;
  }()) << Dump(rig.screen());
  EXPECT_EQ(rig.Row(6, 1, 2), "  ");
  EXPECT_EQ(rig.Row(6, 80, 1), " ");
  ExpectColours(rig, 6, 3, 79, 11);
  ExpectColours(rig, 12, 3, 79, 11);
  // Blanks at both ends are compared too, so art shifted by one column fails.
  EXPECT_EQ(rig.Row(13, 3, 77),
            "     ┌┐       ▓▓▓▓▓▓▓░   ▓▓▓▓▓▓▓░   ▓▓▓▓▓░   ▓▓▓▓▓▓▓░  ▓▓▓░  ▓▓▓░   ╔═══╗    ");
  EXPECT_EQ(rig.Row(14, 3, 77),
            "     │╞══     ▓▓▓░ ▓▓▓░    ▓▓▓░   ▓▓▓░  ▓▓▓░ ▓▓▓░  ▓▓░  ▓▓▓░▓▓▓░    ║   ║    ");
  EXPECT_EQ(rig.Row(15, 3, 77),
            "     │╞═      ▓▓▓░ ▓▓▓▓░   ▓▓▓░   ▓▓▓▓▓▓▓▓▓░ ▓▓▓░▓▓▓░     ▓▓▓░    ┌─╨───╨─┐  ");
  EXPECT_EQ(rig.Row(16, 3, 77),
            "    ┌┘└┐      ▓▓▓░ ▓▓▓░    ▓▓▓░   ▓▓▓░  ▓▓▓░ ▓▓▓░ ▓▓▓░    ▓▓▓░    ├   Φ   ┤  ");
  EXPECT_EQ(rig.Row(17, 3, 77),
            "    └──┘      ▓▓▓▓▓▓▓░   ▓▓▓▓▓▓▓░ ▓▓▓░  ▓▓▓░ ▓▓▓░ ▓▓▓░    ▓▓▓░    └───────┘  ");
  for (int row = 13; row <= 17; ++row) ExpectColours(rig, row, 3, 79, 12);
  std::string hearts49;
  for (int i = 0; i < 49; ++i) hearts49 += "♥";
  // 49 hearts from column 17 end at 17 + 49 - 1 = 65; the blanks checked at 16 and 66 pin both
  // ends of the run.
  EXPECT_EQ(rig.Row(18, 17, 49), hearts49);
  EXPECT_EQ(rig.Row(18, 16, 1), " ");
  EXPECT_EQ(rig.Row(18, 66, 1), " ");
  ExpectColours(rig, 18, 17, 65, 11);
  EXPECT_EQ(rig.Row(19, 3, 65),
            "                 ┐   ┌   ┬────┐  ┬───┐      ───┐   ┌───┐  ┌┐     ");
  EXPECT_EQ(rig.Row(20, 3, 64), "                 └┐ ┌┘   ├──     ├──┬┘      ┌──┘   │   │   │    ");
  EXPECT_EQ(rig.Row(21, 3, 69),
            "                  └─┘    ┴────┘  ┘  └─ ▀    └─── ▀ └───┘ ──┴──       ");
  ExpectColours(rig, 20, 3, 66, 11);
}

// This checks the shape of the lettering, not its exact text: which codes may appear, how the
// shades follow each other, and the colour.
TEST(TitleScreen, TheNameIsBlockCapitalsWithinItsBounds) {
  DiaryRig rig;
  TitleScreen(rig.console);
  for (int row = 7; row <= 11; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rig.Row(row, 1, 2), "  ");
    EXPECT_EQ(rig.Row(row, 80, 1), " ");
    // A row of nothing but blanks would pass every check in the column loop, so the row must also
    // prove that something was drawn.
    bool inked = false;
    for (int column = 3; column <= 79; ++column) {
      const uint8_t code = rig.screen().At(row, column).code;
      ASSERT_TRUE(code == 32 || code == 176 || code == 178) << column;
      // Every run of dark shade is followed directly by one light shade.
      if (code == 178 && rig.screen().At(row, column + 1).code != 178) {
        // At column 79 this looks at column 80, which is still on the screen.
        EXPECT_EQ(rig.screen().At(row, column + 1).code, 176) << column;
      }
      // The converse rule limits the light shade to one cell: in dark, light, light the second
      // light cell has no dark one on its left and fails.
      if (code == 176) {
        EXPECT_EQ(rig.screen().At(row, column - 1).code, 178) << column;
      }
      if (code != 32) {
        inked = true;
        EXPECT_EQ(rig.screen().At(row, column).foreground, 12) << column;
      }
    }
    EXPECT_TRUE(inked);
  }
}

// No case scripts a second key, so whatever the menu does must come from the key that ended the
// title.
TEST(TitleScreen, AKeyEndsTheWaitAndIsTheMenusFirstKey) {
  struct Case {
    const char* name;
    std::string key;
    // Where the expected text starts, counted from 1 as Row does.
    int row, column;
    std::string shows;
    int bells;
  };
  const Case cases[] = {
      {"W enters the writer", "W", 13, 31, texts::kIsThisCorrect, 0},
      {"lower-case r enters the reader", "r", 13, 31, texts::kIsThisCorrect, 0},
      {"l enters the listing", "l", 12, 23, texts::kNoDatesOnFile, 0},
      {"the space bar beeps at the menu", " ", 16, 25, texts::kMenuPrompt, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiaryRig rig;
    rig.terminal.Key(c.key, 4000);
    EXPECT_EQ(rig.RunProgram(), Outcome::ScriptEnded);
    // Well below the title's full 15000, so the key did cut the wait short.
    EXPECT_LT(rig.clock.NowMs(), 4000 + 1000);
    EXPECT_EQ(rig.terminal.Bells(), c.bells);
    EXPECT_EQ(rig.console.QueuedKeys(), 0u);
    // The byte count serves as the cell count here, which holds only while the expected texts are
    // plain ASCII.
    const int length = static_cast<int>(std::string(c.shows).size());
    EXPECT_EQ(rig.Row(c.row, c.column, length), c.shows) << Dump(rig.screen());
  }
}

TEST(TitleScreen, AShiftKeyAloneShowsTheMenuWithoutABeep) {
  DiaryRig rig;
  rig.terminal.Modifier(2500);
  EXPECT_EQ(rig.RunProgram(), Outcome::ScriptEnded);
  // The clock stands exactly at the modifier's time: the title ended at once, and the menu then
  // found no key to answer.
  EXPECT_EQ(rig.clock.NowMs(), 2500);
  EXPECT_EQ(rig.terminal.Bells(), 0);
  EXPECT_EQ(rig.Row(16, 25, 34), texts::kMenuPrompt);
}

// With no key scripted, the title times out and the run stops where the menu waits, so the screen
// is seen as a user would find it.
TEST(MainMenu, DrawsTheBoxTheChoicesAndTheirColours) {
  DiaryRig rig;
  EXPECT_EQ(rig.RunProgram(), Outcome::ScriptEnded);
  const struct {
    int row;
    const char* text;
  } box[] = {
      {4, "      ┌─────────────────────────────────────────┐"},
      {5, "      │     M   A   I  N      M   E   N   U     │"},
      {6, "      └────────┬───────────────────────┬────────┘      "},
      {7, "               │ Quillory Version 2.01 │               "},
      {8, "╔══════════════╧═══════════════════════╧══════════════╗"},
      {9, "║               Read An Entry                         ║"},
      {10, "║               Write An Entry                        ║"},
      {11, "║                                                     ║"},
      {12, "║               List Current Dates On File            ║"},
      {13, "║                                                     ║"},
      {14, "║               Quit                                  ║"},
      {15, "║                                                     ║"},
      {16, "║          Press FIRST LETTER Of Your Choice.         ║"},
      {17, "╚═════════════════════════════════════════════════════╝"},
  };
  for (const auto& line : box) {
    // Box characters take three bytes each in UTF-8 but one in code page 437, so the converted
    // size is the width in cells: 55 for the bottom line, not 165.
    const int length = static_cast<int>(Cp437FromUtf8(line.text).size());
    EXPECT_EQ(rig.Row(line.row, 14, length), line.text) << "row " << line.row << Dump(rig.screen());
  }
  EXPECT_EQ(rig.Row(4, 1, 13), std::string(13, ' '));
  // The box starts at column 14 and 15 blanks follow its edge, so column 30 holds the choice's
  // first letter, the key to press, and 31 the letter after it.
  for (int row : {9, 10, 12, 14}) {
    EXPECT_EQ(rig.screen().At(row, 30).foreground, 4) << row;
    EXPECT_EQ(rig.screen().At(row, 31).foreground, 12) << row;
  }
  ExpectColours(rig, 16, 25, 58, 4);
  ExpectColours(rig, 8, 14, 68, 12);
  // The cursor and colour the menu leaves behind are checked as well, since they do not show in
  // the drawn text.
  EXPECT_EQ(rig.screen().Row(), 15);
  EXPECT_EQ(rig.screen().Column(), 1);
  EXPECT_EQ(rig.screen().Foreground(), 4);
  EXPECT_FALSE(rig.screen().CursorVisible());
}

TEST(MainMenu, UnknownKeysBeepThreeTimesEachWithoutARedraw) {
  DiaryRig rig;
  rig.terminal.Key(" ", 100);  // ends the title screen
  const std::string unknown[] = {"\r", "\x1b", "7", "A", "Z", Ext(59), Ext(72), Ext(17)};
  // All eight fall due together and queue while the bells ring; they fit in the 15-key type-ahead,
  // so none may be dropped.
  for (const std::string& key : unknown) rig.terminal.Key(key, 1000);
  // The space bar beeps too: 9 keys, 27 bells.
  rig.Run([](Diary& diary) {
    TitleScreen(diary.console);
    MainMenu(diary);
  });
  EXPECT_EQ(rig.terminal.Bells(), 27);
  // Bells present the screen; only the first found the menu freshly drawn.
  EXPECT_EQ(rig.terminal.DirtyPresents(), 2) << "the title, the menu, and nothing more";
}

// A paste into the menu is not a person: of a burst that has outrun the keyboard's
// 15-key type-ahead only the last keys ring, and a key with a place acts at once
// after it (Q here), not after a minute of bells.
TEST(MainMenu, APastedBurstRingsForItsLastKeysOnly) {
  // Both sizes overrun the type-ahead, so the bell count must be the same; ringing for every key
  // of the longer paste would take 3003 bells.
  for (const int pasted : {20, 1000}) {
    SCOPED_TRACE(pasted);
    DiaryRig rig;
    rig.terminal.Key(" ", 100);  // ends the title screen, and beeps
    for (int i = 0; i < pasted; ++i) rig.terminal.Key("x", 1000);
    rig.terminal.Key("q", 1000);
    EXPECT_EQ(rig.RunProgram(), Outcome::ScriptEnded);  // the exit screen waits
    EXPECT_EQ(rig.Row(12, 31, 20), texts::kPressToQuit) << Dump(rig.screen());
    // The space's three, then three for each of the last 14 x's (Q is the 15th).
    EXPECT_EQ(rig.terminal.Bells(), 3 + 3 * 14);
    EXPECT_LE(rig.clock.NowMs(), 1000 + (3 + 3 * 14) * Console::kBellMs);
  }
}

TEST(MainMenu, QuitThenAKeyEndsWithABlackScreenAndStatus0) {
  for (std::string quit : {"Q", "q"}) {
    SCOPED_TRACE(quit);
    DiaryRig rig;
    rig.terminal.Key(quit, 100);
    EXPECT_EQ(rig.RunProgram(), Outcome::ScriptEnded);  // the exit screen waits
    EXPECT_EQ(rig.Row(10, 25, 34), "♥ THANK YOU FOR USING QUILLORY ! ♥") << Dump(rig.screen());
    EXPECT_EQ(rig.Row(12, 31, 20), texts::kPressToQuit);
    EXPECT_EQ(rig.screen().At(1, 1).code, 3);
    EXPECT_EQ(rig.screen().At(23, 80).code, 3);
    ExpectColours(rig, 10, 25, 58, 12);
    // The first run stopped inside the exit screen's wait. The second lets this key arrive and
    // enters ExitScreen again, which must end the program on that one key, an extended one
    // included.
    rig.terminal.Key(Ext(59), rig.clock.NowMs() + 10);
    EXPECT_EQ(rig.Run([](Diary& diary) {
      diary.console.AwaitKey();
      ExitScreen(diary);
    }),
              Outcome::Ended);
    EXPECT_EQ(rig.exit_status, 0);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(rig.Row(row), std::string(80, ' ')) << row;
      // Blank text alone would also pass on a coloured screen, so the background is sampled in
      // each row.
      EXPECT_EQ(rig.screen().At(row, 40).background, 0);
    }
    EXPECT_EQ(rig.diary.last_key, Ext(59));
  }
}

TEST(FatalPath, AFailureNoRouteTakesShowsItsTextAndWaitsForAKey) {
  DiaryRig rig;
  rig.terminal.Key("d", 100);  // typed before the message: discarded
  rig.terminal.Key("k", 1000);
  // The message is placed relative to the cursor: from row 5 the text lands on row 6, row 7 stays
  // blank and the prompt follows on row 8.
  rig.console.MoveCursor(5, 1);
  const int status = FatalFailure(rig.diary, Failure("File not found"));
  // FatalFailure returns its status to the caller; 1 sets it apart from the 0 of a normal quit.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(rig.Row(6, 1, 14), "File not found") << Dump(rig.screen());
  EXPECT_EQ(rig.Row(7), std::string(80, ' '));
  EXPECT_EQ(rig.Row(8, 1, 31), texts::kHitAnyKeyToReturn);
  EXPECT_EQ(rig.console.QueuedKeys(), 0u);
}

}  // namespace
}  // namespace qy
