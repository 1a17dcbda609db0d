#include "store/entry_file.h"

#include <optional>

namespace qy {

FileMode OpenEntryForWriting(Files& files, std::string_view date, DateLookup lookup) {
  FileMode mode = FileMode::Append;
  if (lookup == DateLookup::New && !files.MayExist(date)) mode = FileMode::Output;
  files.OpenFile(mode, kDiaryChannel, date);
  if (mode == FileMode::Append) {
    try {
      files.ShowTextBehindEndMarks(kDiaryChannel, kKeptEndMarkByte);
    } catch (const Failure&) {
      files.Discard(kDiaryChannel);
      throw;
    }
  }
  return mode;
}

DateAppend AppendDateAndOpenEntry(Files& files, std::string_view date,
                                  const std::function<void()>& announce) {
  std::optional<Failure> failed_after_making;
  const auto open_entry = [&] {
    if (announce) announce();
    // Not knowing, keep whatever may be there: append never empties.
    const bool existed = files.MayExist(date);
    try {
      OpenEntryForWriting(files, date, DateLookup::New);
    } catch (const Failure& failure) {
      // Rethrowing here makes AppendDate take the line back. If this open made the file, the
      // failure is kept instead, so AppendDate finishes normally and the line stays; it is thrown
      // once the index is closed.
      if (existed || !files.MayExist(date)) throw;  // the line is taken back
      failed_after_making = failure;
    }
  };
  const DateAppend appended = AppendDate(files, date, open_entry);
  if (failed_after_making) throw *failed_after_making;
  return appended;
}

DateLookup OpenEntryForVisit(Files& files, std::string_view date,
                             const std::function<void(DateLookup)>& told) {
  // Closes channel 1 and reads the index; one that is missing or cannot be opened
  // makes the date new.
  if (LookUpDate(files, date) == DateLookup::New) {
    // The entry file is opened at once, while the index still holds the new line.
    const auto announce = [&] {
      if (told) told(DateLookup::New);
    };
    if (AppendDateAndOpenEntry(files, date, announce) == DateAppend::Appended) {
      return DateLookup::New;
    }
    // Another diary listed it meanwhile.
  } else {
    files.CloseFile(kDiaryChannel);
  }
  if (told) told(DateLookup::Listed);
  // An existing file is opened for appending even when the index does not list its
  // date, so it is never emptied.
  OpenEntryForWriting(files, date, DateLookup::Listed);
  return DateLookup::Listed;
}

void OpenEntryForReading(Files& files, std::string_view date) {
  files.OpenFile(FileMode::Input, kDiaryChannel, date);
}

}  // namespace qy
