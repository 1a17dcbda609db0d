#include "store/entry_date.h"

#include <cstdio>

#include "console/failure.h"
#include "console/files.h"

namespace qy {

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
  if (date.front() == ' ' || date.back() == ' ') return false;
  try {
    Files::CheckName(date);
  } catch (const Failure&) {
    return false;
  }
  return true;
}

}  // namespace qy
