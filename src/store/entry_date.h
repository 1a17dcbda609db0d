// Dates of entries: the system's date as text, today's EntryDate formed from it, the
// test a typed EntryDate must pass before it may become a file name and a line of the
// date index, and the bytes of its line there.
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

// The bytes the diary writes for `date` in the date index, without the line end: the
// date, or the date in double quotes when field reading would not give it back
// unchanged (a blank at its start or end, which an unquoted field loses).
std::string IndexField(std::string_view date);

}  // namespace qy
