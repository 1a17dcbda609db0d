// The date index: qydates.lst in the current directory, one EntryDate and 13 10 per
// line, in the order the dates were first written. It is only ever added to at its end;
// no byte that is in it is ever changed, except end marks (26) that close the file,
// which the next date replaces.
//
// It is read field by field (console/field_reader.h), not line by line, so the rules of fields apply
// to hand-edited content: spaces around a date and tabs before it drop away, a comma
// splits a line, quotes hold a field together. A line may end in 13 10 (as the diary
// writes it), 13 alone or 10 alone (as an editor on Linux leaves it).
//
// Two promises hold however the index was edited by hand:
// - every date this diary appended is found by the lookup and given by NextDate. For
//   that, reading goes on behind a byte 26 in the middle of the index (each 26 closes a
//   stretch, and the next stretch is read the same way), and an append first closes
//   whatever the content left open where the date lands (an unfinished last line, an
//   open quote), so two dates never glue together;
// - a date is never given a second line: the append looks again, holding the index
//   against other diaries, and adds nothing when the date is there by then; and a line
//   that cannot reach the disk whole is taken back out.
// - no date is listed without its entry: the entry file is opened while the index is
//   still held with the new line on the disk, and when that fails the line is taken
//   back out, so the index is as it was.
//
// The lookup and the listing read through channel 1. The append holds the index on
// channel 2 and reads it again through channel 3, leaving channel 1 for the entry file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/files.h"
#include "store/channels.h"

namespace qy {

inline constexpr char kDateIndexName[] = "qydates.lst";

enum class DateLookup { Listed, New };

// The writer's lookup. Closes channel 1 and opens the index on it for input: a missing
// index, or one that cannot be opened, makes the date new. Then compares
// field after field with `date` (same length, same bytes, case counting); the first
// equal one makes it listed, the end of the index (also when only spaces remain before
// it) new. A failure while reading the index is not taken as a new date: it is thrown,
// for the writer to show. Channel 1 is closed on every way out.
DateLookup LookUpDate(Files& files, std::string_view date);

enum class DateAppend { Appended, AlreadyListed };

// The new-date path: adds `date` and 13 10 as a line at the end of the index (creating
// it), after closing what the content left open there. The date is written in double
// quotes when it begins or ends with a space, which field reading would drop. Answers
// AlreadyListed, and writes nothing, when the index lists the date by the time it is
// held (another diary added it meanwhile). Fails before touching the index for a date
// that cannot name a file ("Bad file name", "Bad file name or number"), and when a
// write fails the index is put back as it was.
//
// `while_held` (when given) runs once the new line is on the disk (synced) and while
// the index is still held, so no other diary can add behind it: the writer opens the
// entry file there. When it fails, the line is taken back out and its failure thrown.
// It does not run when nothing was appended. Channel 1 is closed before; channels 2
// and 3 are closed on every way out.
DateAppend AppendDate(Files& files, std::string_view date,
                      const std::function<void()>& while_held = {});

// The listing's reading. OpenDateIndex closes channel 1 (a channel left open by a
// screen whose reading failed must not keep the listing from the index), then opens the
// index on it for input: a failure is thrown, for the listing to show. NextDate gives
// the next field, or none once every field has been read (also when only spaces remain
// before the end). A field longer than any date (IndexScan::kMaxField) comes as its first
// bytes, with `overlong` (when given) set. The caller closes channel 1.
void OpenDateIndex(Files& files);
std::optional<std::string> NextDate(Files& files, bool* overlong = nullptr);

}  // namespace qy
