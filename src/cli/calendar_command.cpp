// calendar: the year as twelve month grids with the days that have an entry marked,
// and beneath it how many days were written and the longest run of days in a row. It
// reads the date index only, one line at a time, into a bit a day for the hundred
// years that two-digit dates can name: its memory does not grow with the index.
#include <array>
#include <charconv>

#include "cli/calendar_grid.h"
#include "cli/calendar_order.h"
#include "cli/command_kit.h"
#include "cli/commands.h"

namespace qy::cli {

namespace {

constexpr int kFirstYear = 1980;  // two-digit years 80 to 99, then 00 to 79
constexpr int kYears = 100;

// YEAR as typed: four digits, or two read as the index's dates read them.
std::optional<int> YearArgument(std::string_view text) {
  int year = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (text.size() == 2) return year >= 80 ? 1900 + year : 2000 + year;
  if (text.size() != 4 || year < 1) return std::nullopt;
  return year;
}

std::string EntryDateOf(int year, int day_of_year) {
  int month = 1;
  while (month < 12 && DayOfYear(year, month + 1, 1) <= day_of_year) ++month;
  const int day = day_of_year - DayOfYear(year, month, 1) + 1;
  const auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  return two(month) + "-" + two(day) + "-" + two(year % 100);
}

std::string FiguresLine(int year, const YearDays& days) {
  const YearFigures figures = FiguresOf(days);
  std::string line = std::to_string(year) + ": ";
  if (figures.written == 0) return line + "no day written.\n";
  const auto days_of = [](int n) { return std::to_string(n) + (n == 1 ? " day" : " days"); };
  line += days_of(figures.written) + " written, the longest run " + days_of(figures.longest_run) +
          " in a row (" + EntryDateOf(year, figures.run_start);
  if (figures.longest_run > 1) {
    line += " to " + EntryDateOf(year, figures.run_start + figures.longest_run - 1);
  }
  return line + ").\n";
}

}  // namespace

int CalendarCommand(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"all", no_argument, nullptr, 'a'}, {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool all = false;
  for (int letter; (letter = options.Next(":", kLong)) != -1;) {
    if (letter == 'a') {
      all = true;
    } else {
      return command.UsageError(Problem(letter, options));
    }
  }
  const std::vector<std::string> rest = options.Rest();
  if (rest.size() > 1) return command.UsageError("unexpected argument '" + rest[1] + "'");
  if (all && !rest.empty()) return command.UsageError("--all takes no YEAR");
  CommandContext& c = command.c();
  int year = 0;
  if (!rest.empty()) {
    const std::optional<int> typed = YearArgument(rest[0]);
    if (!typed) {
      return command.UsageError("'" + rest[0] +
                                "' is not a year: YYYY, or YY (80 to 99 for 1980 to 1999, 00 to "
                                "79 for 2000 to 2079)");
    }
    year = *typed;
  } else if (!all) {
    if (c.clock == nullptr) return command.UsageError("a YEAR is needed");
    year = c.clock->Today().year;
  }

  // A bit a day of every year a two-digit date can name: 100 x 366 bits.
  std::array<YearDays, kYears> written{};
  command.ListedDates(false, [&](std::string date) {
    const std::optional<int> day = CalendarDay(date);
    if (!day) return;
    const int y = *day / 10000;
    written[static_cast<size_t>(y - kFirstYear)].set(
        static_cast<size_t>(DayOfYear(y, *day / 100 % 100, *day % 100)));
  });

  const DayMark mark = c.colour ? DayMark::kReverse : DayMark::kStar;
  const YearDays none;
  bool first = true;
  for (int y = all ? kFirstYear : year; y <= (all ? kFirstYear + kYears - 1 : year); ++y) {
    const bool known = y >= kFirstYear && y < kFirstYear + kYears;
    const YearDays& days = known ? written[static_cast<size_t>(y - kFirstYear)] : none;
    if (all && days.none()) continue;
    if (!first) c.out.Write("\n");
    first = false;
    c.out.Write(YearGrid(y, days, mark));
    c.out.Write(FiguresLine(y, days));
  }
  c.out.Flush();
  return command.tally().trouble ? 1 : 0;
}

}  // namespace qy::cli
