/*
 * Lays out a year as text in four bands of three months and works out its figures. Months stand
 * side by side, so each output line gathers a piece from three of them before TrimmedLine moves it
 * to the result and empties the buffer for the next. The grid and the figures share one index into
 * the day bits: DayOfYear's, which counts from 0 for 1 January.
 */
#include "cli/calendar_grid.h"

#include <array>
#include <chrono>
#include <string_view>

namespace qy::cli {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr int kMonthWidth = 20;  // seven days of two digits, a blank between each
constexpr int kGap = 2;          // between two months side by side
// A month of 31 days that starts on a Saturday needs 6 + 31 = 37 cells, more than five weeks hold.
constexpr int kWeeks = 6;        // the most weeks a month touches
constexpr int kYearWidth = 60;   // the year is centred over this many columns

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// 0 for Sunday to 6 for Saturday.
int WeekdayOf(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days days{std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                      std::chrono::day(static_cast<unsigned>(day))};
  return static_cast<int>(weekday(days).c_encoding());
}

// An odd blank goes to the right: May in 20 columns gets 8 before and 9 after. The text must not
// be longer than width, or the right-hand count turns negative before its cast.
void Centred(std::string& line, std::string_view text, int width) {
  const int left = (width - static_cast<int>(text.size())) / 2;
  line.append(static_cast<size_t>(left > 0 ? left : 0), ' ');
  line.append(text);
  line.append(static_cast<size_t>(width - left - static_cast<int>(text.size())), ' ');
}

void TrimmedLine(std::string& out, std::string& line) {
  // A line of blanks becomes an empty line, so a sixth week that no month reaches still takes its
  // row.
  const size_t end = line.find_last_not_of(' ');
  line.erase(end == std::string::npos ? 0 : end + 1);
  out += line;
  out += '\n';
  line.clear();
}

// Week `week` (0 to 5) of the month: seven cells of two characters, each followed by the
// blank (or the mark) that ends it; the last cell's end is the first blank of the gap.
void AppendWeek(std::string& line, int year, int month, int week, const YearDays& days,
                DayMark mark) {
  const int first = WeekdayOf(year, month, 1);
  const int last = DaysInMonth(year, month);
  const int start = DayOfYear(year, month, 1);
  for (int column = 0; column < 7; ++column) {
    // March 1993 starts on a Monday, so first is 1: week 0 gives 0 (blank) for Sunday and 1 for
    // Monday.
    const int day = week * 7 + column - first + 1;
    if (day < 1 || day > last) {
      line += "   ";
      continue;
    }
    const char digits[2] = {day < 10 ? ' ' : static_cast<char>('0' + day / 10),
                            static_cast<char>('0' + day % 10)};
    // In 1993 March starts at 59, so 5 March tests bit 63.
    const bool marked = days.test(static_cast<size_t>(start + day - 1));
    if (marked && mark == DayMark::kReverse) {
      line += "\x1b[7m";
      line.append(digits, 2);
      // The escapes take no columns, so a cell is three wide with either mark.
      line += "\x1b[27m ";
    } else {
      line.append(digits, 2);
      line += marked ? '*' : ' ';
    }
  }
}

}  // namespace

int DayOfYear(int year, int month, int day) {
  int before = 0;
  for (int m = 1; m < month; ++m) before += DaysInMonth(year, m);
  return before + day - 1;
}

int DaysInYear(int year) { return IsLeap(year) ? 366 : 365; }

std::string YearGrid(int year, const YearDays& days, DayMark mark) {
  std::string out;
  std::string line;
  Centred(line, std::to_string(year), kYearWidth);
  TrimmedLine(out, line);
  for (int row = 0; row < 4; ++row) {
    if (row > 0) out += '\n';
    for (int column = 0; column < 3; ++column) {
      Centred(line, kMonths[static_cast<size_t>(row * 3 + column)], kMonthWidth);
      line.append(kGap, ' ');
    }
    TrimmedLine(out, line);
    for (int column = 0; column < 3; ++column) {
      line += "Su Mo Tu We Th Fr Sa";
      line.append(kGap, ' ');
    }
    TrimmedLine(out, line);
    for (int week = 0; week < kWeeks; ++week) {
      for (int column = 0; column < 3; ++column) {
        AppendWeek(line, year, row * 3 + column + 1, week, days, mark);
        // The last cell's end already filled one column of the gap: 7 x 3 + 1 = 20 + 2.
        line.append(kGap - 1, ' ');
      }
      TrimmedLine(out, line);
    }
  }
  return out;
}

YearFigures FiguresOf(const YearDays& days) {
  YearFigures figures;
  int run = 0;
  for (int day = 0; day < 366; ++day) {
    if (!days.test(static_cast<size_t>(day))) {
      run = 0;
      continue;
    }
    ++figures.written;
    // Only a longer run replaces the one kept, so the earliest of equal runs stays. With bits 10
    // to 12 set, day 12 makes run 3 and run_start 12 - 3 + 1 = 10.
    if (++run > figures.longest_run) {
      figures.longest_run = run;
      figures.run_start = day - run + 1;
    }
  }
  return figures;
}

}  // namespace qy::cli
