// The reader as scripted runs: the replay of stored bytes page by page, the page test
// before every byte but 29, the blank before the end prompt, and the not-found screen.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "console/furniture.h"
#include "screens/screens.h"
#include "screens/screens_rig.h"
#include "store/date_index.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using test::Dump;
using test::kEnter;
using test::kToday;
using test::OnlyFrameAnd;
using test::ScreensRig;
using Outcome = test::DiaryRig::Outcome;

// One expected run of text: `bytes` starts at the given cell, with rows and columns counted from
// 1. ExpectPage compares just that run, so a cell that must be empty has to be listed as spaces.
struct Shown {
  int row;
  int column;
  std::string bytes;  // raw codes on the screen
};

// `count` printable bytes, each telling its place: a to z over and over.
std::string Printable(int count, int from = 0) {
  std::string bytes;
  // The letter depends on the byte's place in the whole entry, not in this call, so Printable(80,
  // 76) is what row 4 holds once 76 bytes have filled row 3: it begins with 'y' (76 % 26 = 24). As
  // 80 is no multiple of 26, neighbouring rows begin with different letters and a row shown one
  // too high or low fails.
  for (int i = from; i < from + count; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

// Replays `entry` under today's date, with `keys` after the date dialog's answer; the
// run stops at the first wait the keys do not satisfy.
std::unique_ptr<ScreensRig> Replay(const std::string& entry, const std::vector<std::string>& keys) {
  // The rig is handed back so that the caller can inspect the screen as it stood at the unanswered
  // wait.
  auto s = std::make_unique<ScreensRig>();
  s->WriteFile(kToday, entry);
  s->terminal.Key("y");
  for (const std::string& key : keys) s->terminal.Key(key);
  EXPECT_EQ(s->Run(EntryReader), Outcome::ScriptEnded);
  return s;
}

// A page of the replay: the heading, the title line, the prompt, and the texts.
void ExpectPage(ScreensRig& s, const std::string& heading, const std::string& prompt,
                const std::vector<Shown>& shown) {
  // The 21 cells read below must equal this whole string, so heading, date and " ." together have
  // to be exactly 21 characters long.
  const std::string head = heading + kToday + " .";
  EXPECT_EQ(s.screen().Text(1, 30, 21), head) << Dump(s.screen());
  EXPECT_EQ(s.screen().Text(1, 1, 29), std::string(29, ' '));
  EXPECT_EQ(s.screen().Text(23, 1, static_cast<int>(std::string(kTitle).size())), kTitle);
  EXPECT_EQ(s.screen().At(23, 1).foreground, 3);
  EXPECT_EQ(s.screen().Text(22, 30, static_cast<int>(prompt.size())), prompt);
  EXPECT_EQ(s.screen().At(22, 30).foreground, 12);
  for (const Shown& place : shown) {
    EXPECT_EQ(s.screen().Text(place.row, place.column, static_cast<int>(place.bytes.size())),
              place.bytes)
        << "row " << place.row << ", column " << place.column << Dump(s.screen());
  }
}

TEST(EntryReader, ReplaysTheStoredBytesAsTheyWereTyped) {
  struct Case {
    const char* name;
    std::string entry;
    std::vector<Shown> shown;
  };
  // The first page starts on row 3, so 17 Enters put the cursor on row 20, the last text row, and
  // 18 put it on row 21.
  const std::string rows17 = std::string(17, '\r');
  const std::string rows18 = std::string(18, '\r');
  // The first row holds 76 bytes (columns 5 to 80) and rows 4 to 20 hold 80 each, 1436 in all. The
  // blank before the end prompt lands at the cursor, so a closing 13 in an entry moves it off the
  // row under test. In "abc", 29, 29, "x" the cursor goes from column 8 back to 6 and the x
  // replaces the b. Literals are split after \x1d and \x1a where a hex digit follows, since the
  // escape would otherwise swallow it.
  const std::vector<Case> cases = {
      {"an empty entry shows the blank at row 3, column 5", "", {{3, 1, std::string(80, ' ')}}},
      {"Backspace replays as one position back without blanking",
       "ab\x1d"
       "c\r",
       {{3, 5, "ac"}}},
      {"erased characters stay where nothing overwrote them", "abc\x1d\x1dx\r", {{3, 5, "axc"}}},
      {"a last byte 29 leaves the cursor on a character the blank overwrites",
       "ab\x1d",
       {{3, 5, "a "}}},
      {"an extended key fills two cells", std::string("\0;", 2), {{3, 5, std::string("\0;", 2)}}},
      {"a row filled to column 80 and a 13 leave an empty row",
       Printable(76) + "\rz",
       {{3, 5, Printable(76)}, {4, 1, std::string(80, ' ')}, {5, 1, "z"}}},
      {"byte 26 ends the content",
       "abc\x1a"
       "def",
       {{3, 5, "abc "}, {3, 9, std::string(72, ' ')}}},
      {"an Enter on row 20 and then the end", rows17 + "abc\r", {{20, 1, "abc "}}},
      {"byte 29 on row 21 breaks no page", rows18 + "\x1dQ", {{20, 80, "Q"}}},
      {"byte 29 after a full page breaks no page",
       Printable(76 + 17 * 80) + "\x1dQ",
       {{20, 1, Printable(79, 76 + 16 * 80) + "Q"}}},
      {"exactly 76 + 17 x 80 printable bytes fill one page",
       Printable(76 + 17 * 80),
       {{3, 1, "    " + Printable(76)},
        {4, 1, Printable(80, 76)},
        {20, 1, Printable(80, 76 + 16 * 80)},
        {21, 1, std::string(80, ' ')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Replay(c.entry, {});
    ExpectPage(*s, texts::kNotesFromFirst, texts::kEndOfFile, c.shown);
    // The run is still waiting at the end prompt here, so the channel must be closed before that
    // key is read, not after it.
    EXPECT_EQ(s->terminal.Bells(), 0);
    EXPECT_EQ(s->screen().ShapeFirst(), 15);
    EXPECT_FALSE(s->files.IsOpen(kDiaryChannel));
  }
}

TEST(EntryReader, APageBreaksBeforeTheByteThatWouldLandOnRow21) {
  struct Case {
    const char* name;
    std::string entry;
    std::vector<Shown> first_page;
    std::vector<Shown> second_page;
  };
  // Byte 1437 is the first without a cell on page one. In the second case the Enter on row 20 only
  // moves the cursor to row 21; it is the "d" after it that brings the prompt. Either way the byte
  // that caused the break must open the next page at row 2, column 1, not be lost.
  const std::vector<Case> cases = {
      {"one byte more than a full page",
       Printable(76 + 17 * 80 + 1),
       {{20, 1, Printable(80, 76 + 16 * 80)}, {21, 1, std::string(80, ' ')}},
       {{2, 1, Printable(1, 76 + 17 * 80) + " "}, {3, 1, std::string(80, ' ')}}},
      {"a byte after an Enter on row 20",
       std::string(17, '\r') + "abc\rd",
       {{20, 1, "abc "}},
       {{2, 1, "d "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run stops at its first unanswered wait and shows one page only, so each page needs a fresh
    // run with one more key.
    auto waiting = Replay(c.entry, {});
    ExpectPage(*waiting, texts::kNotesFromFirst, texts::kReaderNextPage, c.first_page);
    auto next = Replay(c.entry, {"k"});
    ExpectPage(*next, texts::kNotesFrom, texts::kEndOfFile, c.second_page);
    EXPECT_EQ(next->diary.last_key, "k");
  }
}

TEST(EntryReader, ALongEntryIsReadInFullPageByPage) {
  // Later pages start at row 2, column 1 and hold 19 x 80 = 1520 bytes, against 1436 on the first.
  // The entry of 2961 bytes thus leaves 5 for page three, and row 20 of page two begins at byte
  // 1436 + 18 x 80 = 2876, counted from 0.
  const int first = 76 + 17 * 80;
  const std::string entry = Printable(first + 19 * 80 + 5);
  auto second = Replay(entry, {"k"});
  ExpectPage(*second, texts::kNotesFrom, texts::kReaderNextPage,
             {{2, 1, Printable(80, first)},
              {20, 1, Printable(80, first + 18 * 80)},
              {21, 1, std::string(80, ' ')}});
  auto third = Replay(entry, {"k", "k"});
  ExpectPage(*third, texts::kNotesFrom, texts::kEndOfFile,
             {{2, 1, Printable(5, first + 19 * 80) + " "}, {3, 1, std::string(80, ' ')}});
}

TEST(EntryReader, AMissingEntryShowsTheNotFoundScreenWithTwoBeeps) {
  struct Case {
    const char* name;
    std::vector<std::string> date_keys;
  };
  // The second case turns today down with "n" and types 01-15-93. Neither date is the one stored
  // below.
  const std::vector<Case> cases = {
      {"today's date", {"y"}},
      {"a typed date", {"n", "0", "1", "-", "1", "5", "-", "9", "3", kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    // A file under another date shows that the lookup goes by the chosen date, not by whether any
    // entry exists.
    s.WriteFile("02-01-93", "another date's text");
    for (const std::string& key : c.date_keys) s.terminal.Key(key);
    s.terminal.Key("k");
    ASSERT_EQ(s.Run(EntryReader), Outcome::Returned);
    EXPECT_TRUE(OnlyFrameAnd(s.screen(),
                             {{12, 33, texts::kFileNotFound}, {22, 33, texts::kReaderPressAKey}}));
    EXPECT_EQ(s.terminal.Bells(), 2);
    EXPECT_EQ(s.screen().At(12, 33).foreground, 12);
    EXPECT_EQ(s.diary.last_key, "k");
    EXPECT_EQ(s.diary.where, std::string("EntryReader"));
  }
}

TEST(EntryReader, AFailedReadShowsTheNotFoundScreen) {
  ScreensRig s;
  // 600 bytes take more than one read, so the failure comes after part of the entry has already
  // been read.
  s.WriteFile(kToday, Printable(600));
  s.fs.FailCallOf(FsCall::Read, 2, EIO);  // the second block
  s.terminal.Key("y");
  // No key follows the date answer, so the run ends while the not-found screen waits; with a key,
  // as in the test above, it would return.
  ASSERT_EQ(s.Run(EntryReader), Outcome::ScriptEnded);
  // Only the frame and the two messages may show: text from the block that was read must not
  // remain on the screen.
  EXPECT_TRUE(OnlyFrameAnd(s.screen(),
                           {{12, 33, texts::kFileNotFound}, {22, 33, texts::kReaderPressAKey}}));
  EXPECT_EQ(s.terminal.Bells(), 2);
  EXPECT_EQ(s.ReadFile(kToday), Printable(600));
}

}  // namespace
}  // namespace qy
