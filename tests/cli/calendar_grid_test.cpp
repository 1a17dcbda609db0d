#include "cli/calendar_grid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qy::cli {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

YearDays Days(int year, std::initializer_list<std::pair<int, int>> month_days) {
  YearDays days;
  for (const auto& [month, day] : month_days) days.set(DayOfYear(year, month, day));
  return days;
}

// The file is the layout of `cal -y 1993` with a '*' after each marked day: the first
// day of a month, a Saturday at a line's end, a Sunday at its start, the last of a year.
const std::initializer_list<std::pair<int, int>> kMarked = {
    {1, 1}, {2, 28}, {3, 6}, {3, 7}, {12, 31}};

TEST(CalendarGrid, TheYearIsLaidOutAsTwelveMonthsWithTheMarkedDaysStarred) {
  EXPECT_EQ(YearGrid(1993, Days(1993, kMarked), DayMark::kStar),
            Slurp(QY_TEST_DATA "/calendar/1993-marked.txt"));
}

// On a terminal a marked day is in reverse video and the columns stay where they were.
TEST(CalendarGrid, ReverseVideoKeepsTheLayout) {
  std::string reversed = YearGrid(1993, Days(1993, kMarked), DayMark::kReverse);
  EXPECT_NE(reversed.find("\x1b[7m 1\x1b[27m  2"), std::string::npos);
  EXPECT_NE(reversed.find("\x1b[7m 6\x1b[27m\n"), std::string::npos);
  for (const std::string code : {"\x1b[7m", "\x1b[27m"}) {
    for (size_t at; (at = reversed.find(code)) != std::string::npos;)
      reversed.erase(at, code.size());
  }
  EXPECT_EQ(reversed, YearGrid(1993, YearDays(), DayMark::kStar));
}

TEST(CalendarGrid, FiguresCountTheDaysAndTheLongestRun) {
  struct Case {
    const char* what;
    int year;
    std::initializer_list<std::pair<int, int>> days;
    YearFigures figures;
  };
  const Case kCases[] = {
      {"none", 1993, {}, {0, 0, 0}},
      {"one day", 1993, {{3, 5}}, {1, 1, DayOfYear(1993, 3, 5)}},
      {"the earlier of two equal runs",
       1993,
       {{1, 30}, {1, 31}, {2, 1}, {6, 1}, {6, 2}, {6, 3}, {9, 9}},
       {7, 3, DayOfYear(1993, 1, 30)}},
      {"a run over February 29th to the year's last day",
       1996,
       {{2, 28}, {2, 29}, {3, 1}, {12, 30}, {12, 31}},
       {5, 3, DayOfYear(1996, 2, 28)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const YearFigures figures = FiguresOf(Days(c.year, c.days));
    EXPECT_EQ(figures.written, c.figures.written);
    EXPECT_EQ(figures.longest_run, c.figures.longest_run);
    EXPECT_EQ(figures.run_start, c.figures.run_start);
  }
  EXPECT_EQ(DayOfYear(1996, 12, 31), 365);
  EXPECT_EQ(DaysInYear(1900), 365);
  EXPECT_EQ(DaysInYear(2000), 366);
}

}  // namespace
}  // namespace qy::cli
