// Calendar order for the index's dates. A field is a real date when it is mm-dd-yy with
// a month of 1 to 12 and a day that month has; two-digit years 80 to 99 are 1980 to
// 1999, 00 to 79 are 2000 to 2079.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy::cli {

// yyyymmdd for a real date, none for any other field.
std::optional<int> CalendarDay(std::string_view field);

// Real dates first, earliest first (equal ones keep their order); every other field
// after them, in the order given.
void SortByCalendar(std::vector<std::string>& fields);

}  // namespace qy::cli
