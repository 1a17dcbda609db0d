// The listing as scripted runs: dates in file order, five to a row in 14-column zones,
// 90 to a page, the prompts with the title line, the no-dates screen, and listings after
// a read that failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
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
using test::kToday;
using test::OnlyFrameAnd;
using test::ScreensRig;
using Outcome = test::DiaryRig::Outcome;

// `count` different dates.
std::vector<std::string> Dates(int count) {
  std::vector<std::string> dates;
  for (int i = 0; i < count; ++i) {
    char date[16];
    // Each month gets 28 days, so every date made for these tests exists in the calendar. Index 90
    // gives month 1 + 3 and day 1 + 6, "04-07-93".
    std::snprintf(date, sizeof date, "%02d-%02d-93", 1 + i / 28, 1 + i % 28);
    dates.push_back(date);
  }
  return dates;
}

std::string IndexOf(const std::vector<std::string>& dates) {
  std::string index;
  // A line is ten bytes, eight of date and two of line end, which is how tests can size an index
  // by its number of dates.
  for (const std::string& date : dates) index += date + "\r\n";
  return index;
}

// The items of a page, the n-th (from 0) in its zone: five to a row from row 3.
void ExpectItems(ScreensRig& s, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    // Item 7, for example, belongs on row 4 at column 29: 7 / 5 is 1 and 7 % 5 is 2.
    const int row = 3 + static_cast<int>(i / 5);
    const int column = 1 + 14 * static_cast<int>(i % 5);
    // Comparing the whole zone also catches leftovers behind a short item. Items must be at most
    // 14 characters, or the unsigned subtraction wraps round.
    EXPECT_EQ(s.screen().Text(row, column, 14), items[i] + std::string(14 - items[i].size(), ' '))
        << "item " << i << Dump(s.screen());
  }
  // Nothing below the last item's row but the prompt and the title line.
  const int first_free = 3 + static_cast<int>((items.size() + 4) / 5);
  // first_free rounds up to whole rows: no items give row 3, six give row 5, and a full page of 90
  // gives row 21, which is then the one row left to check.
  for (int row = first_free; row <= 21; ++row) {
    EXPECT_EQ(s.screen().Text(row, 1, 80), std::string(80, ' ')) << "row " << row;
  }
}

// The column is passed in because the two prompts start at different places on row 22: the last
// page's at 30, the one for a further page at 22.
void ExpectPrompt(ScreensRig& s, int column, const std::string& prompt) {
  EXPECT_EQ(s.screen().Text(1, 30, static_cast<int>(texts::kDatesOnFile.size())),
            texts::kDatesOnFile)
      << Dump(s.screen());
  EXPECT_EQ(s.screen().Text(2, 1, 80), std::string(80, ' '));
  EXPECT_EQ(s.screen().Text(22, column, static_cast<int>(prompt.size())), prompt);
  EXPECT_EQ(s.screen().At(22, column).foreground, 12);
  EXPECT_EQ(s.screen().Text(23, 1, static_cast<int>(std::string(kTitle).size())), kTitle);
  EXPECT_EQ(s.screen().At(23, 1).foreground, 3);
  // The one-line cursor is the shape of a wait for a key, so the prompt is really waiting and not
  // just drawn.
  EXPECT_EQ(s.screen().ShapeFirst(), 15);
}

// Lists `index` with `keys` for the prompts; the run stops at the first wait the keys
// do not satisfy.
std::unique_ptr<ScreensRig> List(const std::string& index, const std::vector<std::string>& keys) {
  auto s = std::make_unique<ScreensRig>();
  s->WriteFile(kDateIndexName, index);
  for (const std::string& key : keys) s->terminal.Key(key);
  // EXPECT is used since ASSERT cannot stand in a function that returns a value. The listing must
  // still be waiting at a prompt when the keys run out; a return would mean that it left too
  // early.
  EXPECT_EQ(s->Run(DateListing), Outcome::ScriptEnded);
  return s;
}

TEST(DateListing, ListsTheFieldsOfTheIndexInFileOrderOnOnePage) {
  struct Case {
    const char* name;
    std::string index;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"an empty index lists nothing", "", {}},
      {"one date", "01-15-93\r\n", {"01-15-93"}},
      {"six dates: five on row 3, the sixth on row 4", IndexOf(Dates(6)), Dates(6)},
      {"file order, not the calendar's",
       "03-01-93\r\n01-01-93\r\n02-28-93\r\n",
       {"03-01-93", "01-01-93", "02-28-93"}},
      {"an empty line takes its zone and leaves it blank",
       "01-15-93\r\n\r\n02-01-93\r\n",
       {"01-15-93", "", "02-01-93"}},
      {"spaces after the last line end are the end of the index",
       "01-15-93\r\n02-01-93\r\n   ",
       {"01-15-93", "02-01-93"}},
      {"a final end mark", "01-15-93\r\n\x1a", {"01-15-93"}},
      {"dates behind an end mark are listed, as the lookup finds them",
       "02-01-93\r\n\x1a"
       "03-01-93\r\n",
       {"02-01-93", "03-01-93"}},
      {"a comma splits a line into two fields", "01-15-93,note\r\n", {"01-15-93", "note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No keys are given, so the run stops at the first prompt with the page still on the screen.
    auto s = List(c.index, {});
    ExpectPrompt(*s, 30, texts::kLastPage);
    ExpectItems(*s, c.items);
    EXPECT_EQ(s->terminal.Bells(), 0);
    // The index is already closed while the prompt waits, so nothing stays open if the program
    // ends there.
    EXPECT_FALSE(s->files.IsOpen(kDiaryChannel));
    EXPECT_EQ(s->diary.where, std::string("DateListing"));
  }
}

TEST(DateListing, NinetyDatesFillAPage) {
  struct Case {
    int dates;
    std::vector<std::string> second_page;
  };
  // A full page asks for the next one even when no dates are left: 90 dates lead to a second page
  // that is empty, 91 to one with a single date. With 181 the second page is full too, and its
  // items are taken from the dates instead of this table.
  const std::vector<Case> cases = {{90, {}}, {91, {Dates(91)[90]}}, {181, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dates << " dates");
    const std::vector<std::string> dates = Dates(c.dates);
    auto first = List(IndexOf(dates), {});
    ExpectPrompt(*first, 22, texts::kListingNextPage);
    ExpectItems(*first, std::vector<std::string>(dates.begin(), dates.begin() + 90));
    // The 90th item has index 89: row 3 + 17 and column 1 + 14 * 4, the last zone of the page.
    EXPECT_EQ(first->screen().Text(20, 57, 8), dates[89]);

    // Starts again on a fresh rig with one key more, since a run ends at the first wait without a
    // key and cannot be carried on.
    auto second = List(IndexOf(dates), {"k"});
    if (c.dates <= 180) {
      ExpectPrompt(*second, 30, texts::kLastPage);
      ExpectItems(*second, c.second_page);
    } else {
      ExpectPrompt(*second, 22, texts::kListingNextPage);
      // Items 90 to 179; the 181st date would need another key and a third page.
      ExpectItems(*second, std::vector<std::string>(dates.begin() + 90, dates.begin() + 180));
    }
    EXPECT_EQ(second->diary.last_key, "k");
  }
}

TEST(DateListing, WithoutAnIndexTheNoDatesScreenShowsWithoutBeeps) {
  ScreensRig s;
  s.terminal.Key("k");
  // Here the run returns, unlike the listings above: with no index there is one key to wait for
  // and no pages.
  ASSERT_EQ(s.Run(DateListing), Outcome::Returned);
  EXPECT_TRUE(OnlyFrameAnd(s.screen(),
                           {{12, 23, texts::kNoDatesOnFile}, {22, 33, texts::kListingPressAKey}}));
  EXPECT_EQ(s.screen().At(12, 23).foreground, 12);
  EXPECT_EQ(s.screen().ShapeFirst(), 15);
  EXPECT_EQ(s.terminal.Bells(), 0);
  EXPECT_EQ(s.diary.last_key, "k");
}

// A read that failed leaves channel 1 open; the next listing still lists.
TEST(DateListing, AListingAfterAFailedReadStillLists) {
  struct Case {
    const char* name;
    std::function<void(Diary&)> failing;
    std::vector<std::string> failing_keys;
    int column;  // of its failure screen's text on row 12
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"after the reader", EntryReader, {"y", "k"}, 33, texts::kFileNotFound},
      {"after a listing", DateListing, {"k"}, 23, texts::kNoDatesOnFile},
  };
  // The size matters: the index must need a second read, because that is the call made to fail
  // below.
  const std::vector<std::string> dates = Dates(60);  // 600 bytes: two blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    s.WriteFile(kDateIndexName, IndexOf(dates));
    s.WriteFile(kToday, std::string(600, 'x'));
    // The first block still gets through, so the failure strikes in the middle of a file. Later
    // reads succeed, or the second listing could not show all 60 dates.
    s.fs.FailCallOf(FsCall::Read, 2, EIO);
    for (const std::string& key : c.failing_keys) s.terminal.Key(key);
    bool left_open = false;
    Screen failure_screen;
    // Both screens run in one script on the same Diary, so the second listing meets the channel
    // just as the failure left it. The flag and the screen copy must be taken between the calls,
    // before DateListing changes both.
    ASSERT_EQ(s.Run([&](Diary& diary) {
      c.failing(diary);
      left_open = diary.files.IsOpen(kDiaryChannel);
      failure_screen = diary.console.screen();
      DateListing(diary);
    }),
              Outcome::ScriptEnded);
    // Confirms the starting condition: if the channel had been closed, the listing after it would
    // prove nothing about opening over an open one.
    EXPECT_TRUE(left_open);
    EXPECT_EQ(failure_screen.Text(12, c.column, static_cast<int>(c.shown.size())), c.shown)
        << Dump(failure_screen);
    ExpectPrompt(s, 30, texts::kLastPage);
    // All 60 dates must appear from the first on, so the listing starts the index anew and does
    // not go on from where the failed read stopped.
    ExpectItems(s, dates);
  }
}

}  // namespace
}  // namespace qy
