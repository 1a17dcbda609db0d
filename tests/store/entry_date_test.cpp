// The dates themselves: the system's date, today's EntryDate, and the test a typed date
// must pass to become a file name and a line of the date index.
#include <gtest/gtest.h>

#include <string>

#include "store/entry_date.h"
#include "support/headless.h"

namespace qy {
namespace {

using test::FakeClock;

TEST(SystemDate, IsMonthDayAndYearFromTheClockReadAfresh) {
  struct Case {
    CivilDate date;
    const char* system;
    const char* entry;
  };
  // The entry form keeps the last two digits of the year, so 2000 gives 00 and 2107 gives 07, the
  // same as 2007 would.
  const Case cases[] = {
      {{1993, 3, 5}, "03-05-1993", "03-05-93"},
      {{2024, 12, 31}, "12-31-2024", "12-31-24"},
      {{2000, 1, 9}, "01-09-2000", "01-09-00"},
      {{2107, 10, 10}, "10-10-2107", "10-10-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    FakeClock clock;
    clock.SetToday(c.date);
    EXPECT_EQ(SystemDate(clock), c.system);
    EXPECT_EQ(TodayEntryDate(clock), c.entry);
  }
  FakeClock clock;
  // One clock is read on both sides of the change at 1000, so a date remembered from the first
  // call would fail the second check.
  clock.ChangeDateAt(1000, {1993, 3, 6});
  EXPECT_EQ(TodayEntryDate(clock), "03-05-93");
  clock.SetNow(1000);
  EXPECT_EQ(TodayEntryDate(clock), "03-06-93");
}

TEST(IsUsableEntryDate, TakesTheShapeWithCharactersOfAFileNameAndAnIndexLine) {
  struct Case {
    std::string date;
    bool usable;
  };
  // Eight characters with hyphens third and sixth. The calendar is not consulted, so 13-45-99
  // passes, and a space is refused only at either end. The zero byte row gives its length, or the
  // string would stop at seven characters and fail for being short.
  const Case cases[] = {
      {"03-05-93", true},
      {"ab-cd-ef", true},
      {"13-45-99", true},
      {"AB-cd-.9", true},
      {"0 -05-93", true},
      {"03-05-\x7f\xff", true},
      {"", false},
      {"03-05-9", false},
      {"03-05-993", false},
      {"03/05/93", false},
      {"0-305-93", false},
      {" 3-05-93", false},
      {"03-05-9 ", false},
      {std::string("03-05-9\0", 8), false},
      {"03-05-9\n", false},
      {"03-05-9\r", false},
      {"03-05-9\t", false},
      {"03-05-9\x1a", false},
      {"03-05-9\x1f", false},
      {"03-05-9,", false},
      {"03-05-9\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.date + "]");
    EXPECT_EQ(IsUsableEntryDate(c.date), c.usable);
  }
  // Each character comes last in an otherwise usable date, so only that character can cause the
  // refusal.
  for (char forbidden : std::string("/\\*?+:;<=>[]|")) {
    SCOPED_TRACE(forbidden);
    EXPECT_FALSE(IsUsableEntryDate(std::string("03-05-9") + forbidden));
  }
}

}  // namespace
}  // namespace qy
