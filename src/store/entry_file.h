// Entry files: one per date that has an entry, named exactly by its EntryDate with no
// extension, in the current directory. The file holds the bytes of the keys typed under
// the date, every writing visit following the one before directly: no header, no
// separator, no line structure, no end mark. Backspace is stored as byte 29; an
// extended key as 0 and its scan code.
//
// An entry file is never emptied: the writer appends to it whenever it exists, also for
// a date that the index does not list (an index removed or edited by hand, or a date
// typed in other letters' case than the file's name). Nor is text hidden: a byte 26
// that an old diary let a typed Ctrl-Z put inside an entry stops being an end mark when
// a visit adds to the entry.
#pragma once

#include <functional>
#include <string_view>

#include "console/files.h"
#include "store/date_index.h"

namespace qy {

// Byte 29 moves the reader one position back; byte 26 would end the content.
inline constexpr char kBackByte = 29;
inline constexpr char kEndMarkByte = 26;
// What a byte 26 inside an entry (typed as Ctrl-Z on an old diary) becomes when a visit
// adds to the entry: 16, whose glyph (a right-pointing triangle) is the nearest to the
// 26's arrow and which ends nothing, so that the text behind it and the visit's text
// read. A 26 that closes the file is an end mark and is replaced by the visit's text.
inline constexpr char kKeptEndMarkByte = 16;

// Opens the entry file of `date` on channel 1 for the writer, which must be closed:
// append for a listed date; for a new one output, or append when a file of that name
// exists already in any letter case (and when that cannot be told). Answers the mode
// used. Fails as OpenFile does, or as reading fails, leaving channel 1 closed.
//
// Appending, the visit's text lands at the physical end, or over the run of 26s that
// closes the file; every other 26 in the file becomes kKeptEndMarkByte once the first
// typed bytes are written out (Files::ShowTextBehindEndMarks). So no byte of the entry
// is written over, and the reader shows every visit.
FileMode OpenEntryForWriting(Files& files, std::string_view date, DateLookup lookup);

// The new-date path: appends `date` to the index and opens its entry file on channel 1
// (as OpenEntryForWriting does for a new date) while the index still holds the new
// line, after `announce` (when given). When the entry cannot be opened, the line is
// taken back out and the failure thrown; but an open that made the file and failed
// after it (taking its lock) keeps the line, so that the file it leaves is listed.
// Answers AlreadyListed, opening nothing, when another diary listed the date meanwhile.
DateAppend AppendDateAndOpenEntry(Files& files, std::string_view date,
                                  const std::function<void()>& announce = {});

// A writing visit's way into the entry of `date`, on channel 1 for writing: the date
// is looked up (LookUpDate); a new one takes the new-date path (AppendDateAndOpenEntry,
// `told(DateLookup::New)` running while the index holds the new line, before the entry
// opens); a listed one, and one another diary listed meanwhile, runs
// `told(DateLookup::Listed)` and then opens the entry for appending. Answers which it
// was. Fails as those do, channel 1 then holding nothing that was typed.
DateLookup OpenEntryForVisit(Files& files, std::string_view date,
                             const std::function<void(DateLookup)>& told = {});

// Opens the entry file of `date` on channel 1 for the reader's replay (input).
void OpenEntryForReading(Files& files, std::string_view date);

}  // namespace qy
