// The year as the calendar command prints it: twelve month grids, three to a row, each
// week Sunday to Saturday, the days that have an entry marked; and the figures beneath
// it. A pure function of the year and its days, the Gregorian calendar throughout.
#pragma once

#include <bitset>
#include <string>

namespace qy::cli {

// The days of one year that have an entry, by day of the year (0 is January 1st).
using YearDays = std::bitset<366>;

// How a marked day shows: in reverse video (a terminal), or followed by '*' in the
// place of the blank after it (anything else).
enum class DayMark { kReverse, kStar };

// Days from January 1st to `month`/`day` of `year` (month 1 to 12).
int DayOfYear(int year, int month, int day);
int DaysInYear(int year);

// The year's heading line, the twelve grids and an empty line between each row of
// three months; every line ends in a newline and carries no trailing blank.
std::string YearGrid(int year, const YearDays& days, DayMark mark);

// How many days of the year are marked, and the longest run of marked days in a row
// with the day of the year it starts on (a count of 0 when none is marked; the earliest
// of equal runs).
struct YearFigures {
  int written = 0;
  int longest_run = 0;
  int run_start = 0;
};
YearFigures FiguresOf(const YearDays& days);

}  // namespace qy::cli
