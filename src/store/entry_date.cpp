#include "store/entry_date.h"

#include <cstdio>

#include "console/files.h"

namespace qy {

namespace {

// A field of the date index loses the blanks around it unless it is quoted.
bool HasEdgeBlank(std::string_view date) {
  return !date.empty() && (date.front() == ' ' || date.back() == ' ');
}

}  // namespace

std::string SystemDate(Clock& clock) {
  const CivilDate today = clock.Today();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", today.month, today.day, today.year);
  return text;
}

std::string TodayEntryDate(Clock& clock) {
  const std::string date = SystemDate(clock);
  return date.substr(0, 6) + date.substr(date.size() - 2);
}

bool IsUsableEntryDate(std::string_view date) {
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return false;
  // The date index drops blanks around a field, so such a date would not be found again.
  if (HasEdgeBlank(date)) return false;
  return Files::IsAllowedName(date);
}

std::string IndexField(std::string_view date) {
  if (!HasEdgeBlank(date)) return std::string(date);
  std::string quoted;
  quoted.reserve(date.size() + 2);
  quoted.push_back('"');
  quoted.append(date);
  quoted.push_back('"');
  return quoted;
}

}  // namespace qy
