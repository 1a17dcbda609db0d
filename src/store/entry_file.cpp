#include "store/entry_file.h"

#include <optional>

namespace qy {

namespace {

// Whether a file of the entry's name is there, in any letter case; true when that
// cannot be told.
bool EntryFileExists(Files& files, std::string_view date) {
  try {
    return files.Exists(date);
  } catch (const Failure&) {
    return true;  // not knowing, keep whatever may be there: append never empties
  }
}

}  // namespace

FileMode OpenEntryForWriting(Files& files, std::string_view date, DateLookup lookup) {
  FileMode mode = FileMode::Append;
  if (lookup == DateLookup::New && !EntryFileExists(files, date)) mode = FileMode::Output;
  files.OpenFile(mode, kDiaryChannel, date);
  return mode;
}

DateAppend AppendDateAndOpenEntry(Files& files, std::string_view date,
                                  const std::function<void()>& announce) {
  std::optional<Failure> failed_after_making;
  const auto open_entry = [&] {
    if (announce) announce();
    const bool existed = EntryFileExists(files, date);
    try {
      OpenEntryForWriting(files, date, DateLookup::New);
    } catch (const Failure& failure) {
      if (existed || !EntryFileExists(files, date)) throw;  // the line is taken back
      failed_after_making = failure;
    }
  };
  const DateAppend appended = AppendDate(files, date, open_entry);
  if (failed_after_making) throw *failed_after_making;
  return appended;
}

void OpenEntryForReading(Files& files, std::string_view date) {
  files.OpenFile(FileMode::Input, kDiaryChannel, date);
}

}  // namespace qy
