// Dates of entries: the system's date as text, today's EntryDate formed from it, and
// the test a typed EntryDate must pass before it may become a file name and a line of
// the date index.
#pragma once

#include <string>
#include <string_view>

#include "console/machine.h"

namespace qy {

// The clock's local date as mm-dd-yyyy, read afresh at every call.
std::string SystemDate(Clock& clock);
// Today's EntryDate: the first 6 characters of SystemDate and its last 2 (03-05-93).
std::string TodayEntryDate(Clock& clock);

// A typed date is taken when it is 8 characters with "-" as the 3rd and the 6th, and
// it can serve both as a file name and as a line of the date index: no byte below 32,
// none of " , / \ * ? + : ; < = > [ ] | (what the file layer refuses in a name), and
// no blank at its start or end. Letters and digits are not checked: ab-cd-ef and
// 13-45-99 pass.
bool IsUsableEntryDate(std::string_view date);

}  // namespace qy
