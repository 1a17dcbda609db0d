/*
 * Pins down how index fields get a calendar order: `CalendarDay` turns a field into a number that
 * sorts by date, or none when it names no real day, and `SortByCalendar` reorders a list in place.
 */
#include "cli/calendar_order.h"

#include <gtest/gtest.h>

namespace qy::cli {
namespace {

TEST(CalendarOrder, RealDatesOnly) {
  struct Case {
    const char* field;
    std::optional<int> day;
  };
  // Two-digit years turn over between 79 and 80: 79 reads as 2079, 80 as 1980.
  const Case kCases[] = {
      {"01-15-93", 19930115},     {"12-31-99", 19991231},     {"01-01-00", 20000101},
      {"06-30-79", 20790630},     {"01-01-80", 19800101},     {"02-29-96", 19960229},
      {"02-29-00", 20000229},  // 2000 was a leap year
      {"02-29-93", std::nullopt}, {"04-31-93", std::nullopt}, {"13-01-93", std::nullopt},
      {"00-10-93", std::nullopt}, {"01-00-93", std::nullopt}, {"ab-cd-ef", std::nullopt},
      {"1-15-93", std::nullopt},  {"01/15/93", std::nullopt}, {"01-15-1993", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(CalendarDay(c.field), c.day);
  }
}

TEST(CalendarOrder, SortsDatesAndLeavesTheRestBehindInTheirOrder) {
  // 02-30-93 has a date's shape but names no day, so it stays behind with "zz" and the empty
  // field.
  std::vector<std::string> fields = {"03-01-93", "zz",       "01-01-00", "12-31-85", "",
                                     "02-30-93", "01-01-93", "12-31-85", "01-15-93"};
  SortByCalendar(fields);
  const std::vector<std::string> expected = {
      "12-31-85", "12-31-85", "01-01-93", "01-15-93", "03-01-93", "01-01-00", "zz", "", "02-30-93"};
  EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace qy::cli
