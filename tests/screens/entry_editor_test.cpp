// The writer as scripted runs: the lookup and its two paths, the typing loop's bytes
// on disk and its echo on the screen, the saved screen, and the failures that end a
// visit on a message screen with the data on disk intact. Longer than 500 lines: all
// of them are the one writer's scenes on the one rig, and share its helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/furniture.h"
#include "screens/screens.h"
#include "screens/screens_rig.h"
#include "shell/shell.h"
#include "store/date_index.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using test::Dump;
using test::Ext;
using test::kBackspace;
using test::kCtrlZ;
using test::kEnter;
using test::kEsc;
using test::kF1;
using test::kTab;
using test::kToday;
using test::OnlyFrameAnd;
using test::ScreensRig;
using Outcome = test::DiaryRig::Outcome;

// The date dialog's answers: today's date, or a typed one.
void AcceptToday(ScreensRig& s) { s.terminal.Key("y"); }
void TypeDate(ScreensRig& s, const std::string& date) {
  s.terminal.Key("n");
  s.terminal.Type(date);
  s.terminal.Key(kEnter);
}
void Keys(ScreensRig& s, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) s.terminal.Key(key);
}

// The typing screen's standing parts: the instruction line, the title line, the text
// area of rows 1 to 21 and the block cursor.
void ExpectTypingScreen(ScreensRig& s) {
  EXPECT_EQ(s.screen().Text(22, 23, static_cast<int>(texts::kEnterTextNow.size())),
            texts::kEnterTextNow)
      << Dump(s.screen());
  EXPECT_EQ(s.screen().Text(23, 1, static_cast<int>(std::string(kTitle).size())), kTitle);
  EXPECT_EQ(s.screen().At(23, 1).foreground, 3);
  EXPECT_EQ(s.screen().At(22, 23).foreground, 12);
  EXPECT_EQ(s.screen().RegionTop(), 1);
  EXPECT_EQ(s.screen().RegionBottom(), 21);
  EXPECT_TRUE(s.screen().CursorVisible());
  EXPECT_EQ(s.screen().ShapeFirst(), 0);
  EXPECT_EQ(s.screen().ShapeLast(), 7);
}

TEST(EntryEditor, FirstUseCreatesTheIndexAndAnEntryOfExactlyTheTypedBytes) {
  ScreensRig s;
  s.KeepScreenAtOpening(kToday);
  AcceptToday(s);
  Keys(s, {"H", "i", kEnter, "t", "h", "e", "r", "e", kEsc, "k"});
  ASSERT_EQ(s.Run(EntryEditor), Outcome::Returned);

  EXPECT_EQ(s.ReadFile(kDateIndexName), "03-05-93\r\n");
  EXPECT_EQ(s.ReadFile(kToday), "Hi\rthere");
  // The announcement stood over the date dialog when the entry file was opened.
  EXPECT_EQ(s.at_opening.Text(18, 36, 10), texts::kNewFile) << Dump(s.at_opening);
  EXPECT_EQ(s.at_opening.Text(12, 31, 15), "Date = 03-05-93");
  EXPECT_EQ(s.at_opening.Text(18, 18, 18), std::string(18, ' '));
  // Saved: only the frame and the two texts; the instruction and title lines are gone.
  EXPECT_TRUE(OnlyFrameAnd(s.screen(), {{12, 33, texts::kFileSaved}, {13, 33, texts::kPressAKey}}));
  EXPECT_EQ(s.screen().RegionBottom(), 24);
  EXPECT_EQ(s.screen().At(12, 33).foreground, 12);
  EXPECT_EQ(s.screen().ShapeFirst(), 15);
  EXPECT_EQ(s.screen().ShapeLast(), 15);
  EXPECT_EQ(s.diary.last_key, "k");
  EXPECT_FALSE(s.files.IsOpen(kDiaryChannel));
  EXPECT_EQ(s.terminal.Bells(), 0);
  EXPECT_EQ(s.diary.where, std::string("EntryEditor"));
}

TEST(EntryEditor, LaterVisitsAppendAndTheIndexKeepsOneLinePerDate) {
  struct Visit {
    const char* name;
    std::optional<std::string> typed_date;  // none: today's
    std::string text;
    const std::string& message;
    std::string index;
    std::string entry;  // of the visit's date, afterwards
  };
  const std::vector<Visit> visits = {
      {"first under today", std::nullopt, "ab", texts::kNewFile, "03-05-93\r\n", "ab"},
      {"again under today", std::nullopt, "cd", texts::kExistingFile, "03-05-93\r\n", "abcd"},
      {"a typed date", "01-15-93", "x", texts::kNewFile, "03-05-93\r\n01-15-93\r\n", "x"},
      {"the typed date again", "01-15-93", "y", texts::kExistingFile, "03-05-93\r\n01-15-93\r\n",
       "xy"},
      {"today once more", std::nullopt, "", texts::kExistingFile, "03-05-93\r\n01-15-93\r\n",
       "abcd"},
  };
  ScreensRig s;
  for (const Visit& visit : visits) {
    SCOPED_TRACE(visit.name);
    const std::string date = visit.typed_date.value_or(kToday);
    s.KeepScreenAtOpening(date);
    if (visit.typed_date)
      TypeDate(s, date);
    else
      AcceptToday(s);
    s.terminal.Type(visit.text);
    Keys(s, {kEsc, "k"});
    ASSERT_EQ(s.Run(EntryEditor), Outcome::Returned) << Dump(s.screen());
    const bool is_new = &visit.message == &texts::kNewFile;
    EXPECT_EQ(s.at_opening.Text(18, is_new ? 36 : 18, static_cast<int>(visit.message.size())),
              visit.message)
        << Dump(s.at_opening);
    EXPECT_EQ(s.ReadFile(kDateIndexName), visit.index);
    EXPECT_EQ(s.ReadFile(date), visit.entry);
  }
}

TEST(EntryEditor, EveryKeyIsStoredAndEchoedAsTyped) {
  struct Shown {
    int row;
    int column;
    std::string bytes;  // raw codes on the screen
  };
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string stored;
    std::vector<Shown> shown;
    int cursor_row;
    int cursor_column;
    int bells;
  };
  const std::string row_of_x(80, 'x');
  std::vector<std::string> eighty_then_enter(80, "x");
  eighty_then_enter.push_back(kEnter);
  std::vector<std::string> scrolled = {"t", "o", "p"};
  for (int i = 0; i < 17; ++i) scrolled.push_back(kEnter);
  scrolled.push_back("z");

  const std::vector<Case> cases = {
      {"Backspace erases on the screen and is stored as 29",
       {"a", "b", kBackspace, "c", kEnter},
       "ab\x1d"
       "c\r",
       {{5, 1, "ac "}},
       6,
       1,
       0},
      {"an extended key stores 0 and its code and shows two glyphs",
       {kF1},
       std::string("\0;", 2),
       {{5, 1, std::string("\0;", 2)}},
       5,
       3,
       0},
      {"Enter right after column 80 leaves an empty row",
       eighty_then_enter,
       row_of_x + "\r",
       {{5, 1, row_of_x}, {6, 1, std::string(80, ' ')}},
       7,
       1,
       0},
      {"Backspace at row 5, column 1 goes back to row 4, column 80",
       {kBackspace},
       "\x1d",
       {{4, 80, " "}, {5, 1, " "}},
       4,
       80,
       0},
      {"Ctrl-Z is refused with one beep, neither stored nor shown",
       {"a", kCtrlZ, "b"},
       "ab",
       {{5, 1, "ab "}},
       5,
       3,
       1},
      {"Tab is stored as 9 and moves to the next tab stop",
       {kTab, "x"},
       "\tx",
       {{5, 1, "        x"}},
       5,
       10,
       0},
      {"the text scrolls within rows 1 to 21",
       scrolled,
       "top" + std::string(17, '\r') + "z",
       {{4, 1, "top"}, {21, 1, "z "}},
       21,
       2,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    AcceptToday(s);
    Keys(s, c.keys);
    // No Esc: the run stops in the typing loop, waiting for the next key.
    ASSERT_EQ(s.Run(EntryEditor), Outcome::ScriptEnded);
    ExpectTypingScreen(s);
    for (const Shown& shown : c.shown) {
      EXPECT_EQ(s.screen().Text(shown.row, shown.column, static_cast<int>(shown.bytes.size())),
                shown.bytes)
          << "row " << shown.row << Dump(s.screen());
    }
    EXPECT_EQ(s.screen().Row(), c.cursor_row);
    EXPECT_EQ(s.screen().Column(), c.cursor_column);
    EXPECT_EQ(s.terminal.Bells(), c.bells);
    s.files.CloseFile(kDiaryChannel);
    EXPECT_EQ(s.ReadFile(kToday), c.stored);
  }
}

// The echo goes out before the key is stored: a key whose echo ends the program (the
// terminal went) is stored all the same.
TEST(EntryEditor, AKeyWhoseEchoFindsTheTerminalGoneIsStored) {
  struct Case {
    const char* name;
    std::string last_key;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"a character", "c", "abc"},
      {"Backspace", kBackspace, "ab\x1d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    AcceptToday(s);
    // Apart in time, so that each key is shown on its own.
    s.terminal.Key("a", 5000);
    s.terminal.Key("b", 6000);
    s.terminal.Key(c.last_key, 7000);
    s.terminal.on_present = [&s](const Screen& screen) {
      if (s.terminal.KeysLeft() == 0 && screen.AnyDirty()) throw TerminalGone{};
    };
    ASSERT_EQ(s.Run(EntryEditor), Outcome::Ended);
    EXPECT_EQ(s.ReadFile(kToday), c.stored);
  }
}

TEST(EntryEditor, EscAtOnceLeavesAnEmptyEntryAndTheDateListed) {
  ScreensRig s;
  AcceptToday(s);
  Keys(s, {kEsc, "k"});
  ASSERT_EQ(s.Run(EntryEditor), Outcome::Returned);
  ASSERT_TRUE(s.FileExists(kToday));
  EXPECT_EQ(s.ReadFile(kToday), "");
  EXPECT_EQ(s.ReadFile(kDateIndexName), "03-05-93\r\n");
  EXPECT_TRUE(OnlyFrameAnd(s.screen(), {{12, 33, texts::kFileSaved}, {13, 33, texts::kPressAKey}}));
}

TEST(EntryEditor, AnEntryFileIsNeverEmptied) {
  struct Case {
    const char* name;
    std::optional<std::string> index_before;
    std::string file_name;  // an entry file there before the visit
    std::string date;       // as typed
    std::string index_after;
  };
  const std::vector<Case> cases = {
      {"no index, the file left behind", std::nullopt, "01-15-93", "01-15-93", "01-15-93\r\n"},
      {"an index that does not list the date", "02-01-93\r\n", "01-15-93", "01-15-93",
       "02-01-93\r\n01-15-93\r\n"},
      {"a date typed in other letters' case than the file's name", "ab-cd-ef\r\n", "ab-cd-ef",
       "AB-CD-EF", "ab-cd-ef\r\nAB-CD-EF\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    if (c.index_before) s.WriteFile(kDateIndexName, *c.index_before);
    s.WriteFile(c.file_name, "old text ");
    TypeDate(s, c.date);
    s.terminal.Type("new");
    Keys(s, {kEsc, "k"});
    ASSERT_EQ(s.Run(EntryEditor), Outcome::Returned) << Dump(s.screen());
    EXPECT_EQ(s.ReadFile(c.file_name), "old text new");
    EXPECT_EQ(s.ReadFile(kDateIndexName), c.index_after);
  }
}

TEST(EntryEditor, SpacesAfterTheLastLineOfTheIndexMakeTheDateNewAndItIsFoundLater) {
  ScreensRig s;
  s.WriteFile(kDateIndexName, "02-01-93\r\n   ");
  for (const std::string* message : {&texts::kNewFile, &texts::kExistingFile}) {
    s.KeepScreenAtOpening(kToday);
    AcceptToday(s);
    Keys(s, {"a", kEsc, "k"});
    ASSERT_EQ(s.Run(EntryEditor), Outcome::Returned);
    EXPECT_EQ(s.at_opening.Text(18, message == &texts::kNewFile ? 36 : 18,
                                static_cast<int>(message->size())),
              *message)
        << Dump(s.at_opening);
    EXPECT_EQ(s.ReadFile(kDateIndexName), "02-01-93\r\n   03-05-93\r\n");
  }
  EXPECT_EQ(s.ReadFile(kToday), "aa");
}

// A block that the disk does not take while typing: the bytes stay held, typing goes on,
// and a notice on row 25 says so; the cursor carries on exactly where it was, here in
// the pending-wrap state after column 80 of the bottom row.
TEST(EntryEditor, AWriteFailureWhileTypingIsToldAndTypingGoesOn) {
  ScreensRig s;
  s.WriteFile(kDateIndexName, "03-05-93\r\n");
  s.WriteFile(kToday, "old ");
  s.fs.FailEvery(FsCall::Write, ENOSPC);
  AcceptToday(s);
  // The 513th key sends the first block out: 33 Enters and 480 x put it in column 80 of
  // row 21.
  std::vector<std::string> keys(33, kEnter);
  keys.insert(keys.end(), 480, "x");
  keys.push_back("q");
  Keys(s, keys);
  ASSERT_EQ(s.Run(EntryEditor), Outcome::ScriptEnded);
  const std::string notice = "Disk full: not saved yet. Keep typing; Esc tries again.";
  EXPECT_EQ(s.screen().Text(25, 1, static_cast<int>(notice.size())), notice) << Dump(s.screen());
  EXPECT_EQ(s.screen().Text(20, 1, 80), std::string(80, 'x'));
  EXPECT_EQ(s.screen().Text(21, 1, 2), "q ");
  EXPECT_EQ(s.screen().Row(), 21);
  EXPECT_EQ(s.screen().Column(), 2);
  ExpectTypingScreen(s);
  EXPECT_EQ(s.files.Unwritten(kDiaryChannel), keys.size());
  EXPECT_EQ(s.ReadFile(kToday), "old ");
}

// Every failure but an index that cannot be opened ends the visit on a message screen
// that names it; a key then brings the main menu back. What was on disk stays, the
// index never gains a second line for a date, and nothing loops.
TEST(EntryEditor, FailuresEndTheVisitOnAMessageScreenWithTheDataOnDiskIntact) {
  std::string typed;
  for (int i = 0; i < 700; ++i) typed.push_back(static_cast<char>('a' + i % 26));
  const std::string listed = "03-05-93\r\n";
  const std::string other = "02-01-93\r\n";
  using Setup = std::function<void(FaultyFileSystem&, test::DiaryRig&)>;
  auto refuse_creating = [](FaultyFileSystem& fs, test::DiaryRig& rig) {
    fs.refuse = [&rig](std::string_view name, FileAccess, bool create) {
      return create && !rig.FileExists(std::string(name)) ? EACCES : 0;
    };
  };
  struct Case {
    const char* name;
    std::optional<std::string> index_before;
    std::optional<std::string> entry_before;
    Setup setup;
    bool types;  // whether the visit gets as far as typing
    int visits;
    std::string shown;  // the message screen's text; texts::kFileSaved when it saves
    std::string lost_line;
    std::optional<std::string> index_after;
    std::optional<std::string> entry_after;
  };
  const std::vector<Case> cases = {
      {"the disk fills while typing", listed, "old ", [](auto& fs, auto&) { fs.SetRoom(100); },
       true, 1, "Disk full", "The last 600 typed bytes could not be saved.", listed,
       "old " + typed.substr(0, 100)},
      {"the disk fills and has room again by Esc", listed, "old ",
       [](auto& fs, auto&) { fs.FailCallOf(FsCall::Write, 1, ENOSPC); }, true, 1, texts::kFileSaved,
       "", listed, "old " + typed},
      // The date's line is taken back when its entry cannot be made, so the second visit
      // finds the date new again and the index ends as it began.
      {"an unwritable directory, with an index", other, std::nullopt, refuse_creating, false, 2,
       "Path/File access error", "", other, std::nullopt},
      {"an unwritable directory, without an index", std::nullopt, std::nullopt, refuse_creating,
       false, 1, "Path/File access error", "", std::nullopt, std::nullopt},
      {"a read-only entry file", listed, "old ",
       [](auto& fs, auto&) {
         fs.refuse = [](std::string_view name, FileAccess access, bool) {
           return name == kToday && access != FileAccess::Read ? EACCES : 0;
         };
       },
       false, 1, "Path/File access error", "", listed, "old "},
      {"reading the index fails", other, std::nullopt,
       [](auto& fs, auto&) { fs.FailCallOf(FsCall::Read, 1, EIO); }, false, 1,
       "Path/File access error", "", other, std::nullopt},
      {"the date cannot be added to the index", other, std::nullopt,
       [](auto& fs, auto&) { fs.FailEvery(FsCall::Write, EIO); }, false, 1,
       "Path/File access error", "", other, std::nullopt},
      {"closing the entry fails", listed, "old ",
       [](auto& fs, auto&) { fs.FailCallOf(FsCall::Sync, 1, EIO); }, true, 1,
       "Path/File access error", "", listed, "old " + typed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    if (c.index_before) s.WriteFile(kDateIndexName, *c.index_before);
    if (c.entry_before) s.WriteFile(kToday, *c.entry_before);
    c.setup(s.fs, s);
    for (int visit = 1; visit <= c.visits; ++visit) {
      SCOPED_TRACE(testing::Message() << "visit " << visit);
      s.terminal.Key("w");
      AcceptToday(s);
      if (c.types) {
        s.terminal.Type(typed);
        s.terminal.Key(kEsc);
      }
      s.terminal.Key("k");
      Screen last_screen;
      const Outcome outcome = s.Run([&](Diary& diary) {
        MainMenu(diary);
        last_screen = diary.console.screen();
        MainMenu(diary);  // draws the menu and waits
      });
      ASSERT_EQ(outcome, Outcome::ScriptEnded);
      std::vector<test::Placed> texts = {{12, 33, c.shown}, {13, 33, texts::kPressAKey}};
      if (!c.lost_line.empty()) {
        texts.push_back({15, static_cast<int>((80 - c.lost_line.size()) / 2 + 1), c.lost_line});
      }
      EXPECT_TRUE(OnlyFrameAnd(last_screen, texts));
      EXPECT_EQ(s.diary.last_key, "k");
      EXPECT_EQ(s.terminal.KeysLeft(), 0u);
      EXPECT_EQ(s.Row(16, 25, 34), texts::kMenuPrompt) << Dump(s.screen());
      EXPECT_FALSE(s.files.IsOpen(kDiaryChannel));
      EXPECT_EQ(s.screen().RegionBottom(), 24);
    }
    s.fs.Heal();
    EXPECT_EQ(s.FileExists(kDateIndexName), c.index_after.has_value());
    if (c.index_after) {
      EXPECT_EQ(s.ReadFile(kDateIndexName), *c.index_after);
    }
    EXPECT_EQ(s.FileExists(kToday), c.entry_after.has_value());
    if (c.entry_after) {
      EXPECT_EQ(s.ReadFile(kToday), *c.entry_after);
    }
  }
}

}  // namespace
}  // namespace qy

namespace qy::test {
namespace {

using Outcome = DiaryRig::Outcome;

// Held typed bytes reach the file when typing pauses, and are synced then, once; while
// keys keep coming, what has waited a second is written all the same; a burst keeps its
// block writes. The script ends without Esc, so everything seen here was written by
// the pauses, and the run ending on a wait without a deadline shows that the idle
// writer sleeps for good after one pause.
TEST(EntryEditor, HeldBytesReachTheFileWhenTypingPauses) {
  struct Case {
    const char* name;
    int keys;
    int64_t gap_ms;  // between keys
    int writes;      // write calls on the entry while typing
    int wakes;       // timed waits while typing
  };
  const std::vector<Case> cases = {
      // A wake in each gap between keys, one at the pause, then none.
      {"three keys, then a pause", 3, 100, 1, 3},
      // No pause of half a second: the bytes are written once they have waited a
      // second (the first key after a write starts the next second), so ten writes
      // and ten more wakes; the final pause only syncs.
      {"steady typing, a key every 300 ms for 12 s", 40, 300, 10, 50},
      // Two blocks, then the rest at the pause.
      {"a burst of 1100 keys", 1100, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    s.WriteFile(kDateIndexName, std::string(kToday) + "\r\n");
    int timed_waits_at_opening = -1;
    int writes_at_opening = -1;
    s.fs.on_open = [&](std::string_view name) {
      if (name != kToday) return;
      timed_waits_at_opening = s.terminal.TimedWaits();
      writes_at_opening = s.fs.Calls(FsCall::Write);
    };
    AcceptToday(s);
    std::string typed;
    for (int i = 0; i < c.keys; ++i) {
      typed.push_back(static_cast<char>('a' + i % 26));
      s.terminal.Key(typed.substr(i), 10000 + i * c.gap_ms);
    }
    ASSERT_EQ(s.Run(EntryEditor), Outcome::ScriptEnded);
    EXPECT_EQ(s.ReadFile(kToday), typed);
    EXPECT_EQ(s.files.Unwritten(kDiaryChannel), 0u);
    EXPECT_EQ(s.fs.Calls(FsCall::DataSync), 1);
    EXPECT_EQ(s.fs.Calls(FsCall::Write) - writes_at_opening, c.writes);
    EXPECT_EQ(s.terminal.TimedWaits() - timed_waits_at_opening, c.wakes);
    EXPECT_EQ(s.clock.NowMs(), 10000 + (c.keys - 1) * c.gap_ms + 500);
  }
}

// Keys typed behind a bell (Ctrl-Z rings, and so does the echo of a typed Ctrl-G) are
// stored while it rings, in the order typed and up to an Esc, and the pause write comes
// on time: half a second after the keys, not after the bells. Every bell still rings.
TEST(EntryEditor, KeysQueuedBehindBellsReachTheFileWhileTheyRing) {
  const std::string ctrl_g(1, '\x07');
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // all typed at one moment
    std::string stored;             // on disk before the last bell rings
    int bells;
  };
  const std::vector<Case> cases = {
      {"text, eight Ctrl-Z, text",
       {"a", "b", "c", kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, "d", "e"},
       "abcde",
       8},
      {"typed bells among the text",
       {"a", ctrl_g, ctrl_g, ctrl_g, ctrl_g, "b", kBackspace, "c"},
       "a" + std::string(4, '\x07') + "b\x1d" + "c",
       4},
      {"an Esc behind the bells ends what is stored",
       {"a", kCtrlZ, kCtrlZ, kCtrlZ, kCtrlZ, kEsc, "w"},
       "a",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    s.WriteFile(kDateIndexName, std::string(kToday) + "\r\n");
    AcceptToday(s);
    for (const std::string& key : c.keys) s.terminal.Key(key, 10000);
    std::optional<std::string> before_last_bell;
    s.terminal.on_present = [&](const Screen&) {
      if (!before_last_bell && s.terminal.Bells() == c.bells - 1 &&
          s.clock.NowMs() >= 10000 + (c.bells - 1) * Console::kBellMs) {
        before_last_bell = s.ReadFile(kToday);
      }
    };
    s.Run(EntryEditor);
    EXPECT_EQ(s.terminal.Bells(), c.bells);
    EXPECT_EQ(before_last_bell, c.stored);
    EXPECT_EQ(s.ReadFile(kToday), c.stored);
  }
}

// A pause whose write the disk refuses: the notice says so, the bytes stay held, the
// writer sleeps without a deadline until the next key (no retry every pause), and Esc
// stores them all.
TEST(EntryEditor, APauseWhoseWriteIsRefusedTellsAndEscStoresTheBytes) {
  ScreensRig s;
  AcceptToday(s);
  s.terminal.Type("abc", 10000);
  s.terminal.Key(kEsc, 60000);
  s.terminal.Key("k", 60000);
  int timed_waits_at_opening = -1;
  s.fs.on_open = [&](std::string_view name) {
    if (name != kToday) return;
    s.fs.FailCallOf(FsCall::Write, 1, ENOSPC);
    timed_waits_at_opening = s.terminal.TimedWaits();
  };
  ASSERT_EQ(s.Run(EntryEditor), Outcome::Returned);
  EXPECT_EQ(s.ReadFile(kToday), "abc");
  EXPECT_EQ(s.fs.Faults(), 1);
  EXPECT_EQ(s.fs.Calls(FsCall::DataSync), 1);  // the new date's line in the index only
  // The pause before typing, and the one pause of the typing: no retry after it.
  EXPECT_EQ(s.terminal.TimedWaits() - timed_waits_at_opening, 2);
}

}  // namespace
}  // namespace qy::test
