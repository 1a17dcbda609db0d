/*
 * Gives each date field an integer key, yyyymmdd, so that comparing integers compares days.
 * CalendarDay checks the shape, then the digits, then the ranges, each check making the next
 * step's arithmetic sound; SortByCalendar sorts on its result.
 */
#include "cli/calendar_order.h"

#include <algorithm>

namespace qy::cli {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int TwoDigits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

int DaysIn(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<int> CalendarDay(std::string_view field) {
  if (field.size() != 8 || field[2] != '-' || field[5] != '-') return std::nullopt;
  for (size_t at : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(field[at])) return std::nullopt;
  }
  const int month = TwoDigits(field, 0);
  const int day = TwoDigits(field, 3);
  const int two_digit_year = TwoDigits(field, 6);
  const int year = two_digit_year >= 80 ? 1900 + two_digit_year : 2000 + two_digit_year;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year)) return std::nullopt;
  // 03-05-93 gives 1993 * 10000 + 3 * 100 + 5 = 19930305.
  return year * 10000 + month * 100 + day;
}

void SortByCalendar(std::vector<std::string>& fields) {
  std::vector<std::pair<int, std::string>> keyed;
  keyed.reserve(fields.size());
  for (std::string& field : fields) {
    const std::optional<int> day = CalendarDay(field);
    // The key 100000000 lies above the largest real one, 20791231, so other fields sort last, and
    // the stable sort keeps their order. CalendarDay must read the field before it is moved from.
    keyed.emplace_back(day ? *day : 99999999 + 1, std::move(field));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < fields.size(); ++i) fields[i] = std::move(keyed[i].second);
}

}  // namespace qy::cli
