// Entry files: one per date that has an entry, named exactly by its EntryDate with no
// extension, in the current directory. The file holds the bytes of the keys typed under
// the date, every writing visit following the one before directly: no header, no
// separator, no line structure, no end mark. Backspace is stored as byte 29; an
// extended key as 0 and its scan code.
//
// An entry file is never emptied: the writer appends to it whenever it exists, also for
// a date that the index does not list (an index removed or edited by hand, or a date
// typed in other letters' case than the file's name).
#pragma once

#include <functional>
#include <string_view>

#include "console/files.h"
#include "store/date_index.h"

namespace qy {

// Byte 29 moves the reader one position back; byte 26 would end the content.
inline constexpr char kBackByte = 29;
inline constexpr char kEndMarkByte = 26;

// Opens the entry file of `date` on channel 1 for the writer, which must be closed:
// append for a listed date; for a new one output, or append when a file of that name
// exists already in any letter case (and when that cannot be told). Answers the mode
// used. Fails as OpenFile does.
FileMode OpenEntryForWriting(Files& files, std::string_view date, DateLookup lookup);

// The new-date path: appends `date` to the index and opens its entry file on channel 1
// (as OpenEntryForWriting does for a new date) while the index still holds the new
// line, after `announce` (when given). When the entry cannot be opened, the line is
// taken back out and the failure thrown; but an open that made the file and failed
// after it (taking its lock) keeps the line, so that the file it leaves is listed.
// Answers AlreadyListed, opening nothing, when another diary listed the date meanwhile.
DateAppend AppendDateAndOpenEntry(Files& files, std::string_view date,
                                  const std::function<void()>& announce = {});

// Opens the entry file of `date` on channel 1 for the reader's replay (input).
void OpenEntryForReading(Files& files, std::string_view date);

}  // namespace qy
