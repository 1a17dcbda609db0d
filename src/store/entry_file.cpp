#include "store/entry_file.h"

namespace qy {

FileMode OpenEntryForWriting(Files& files, std::string_view date, DateLookup lookup) {
  FileMode mode = FileMode::Append;
  if (lookup == DateLookup::New) {
    bool exists = true;
    try {
      exists = files.Exists(date);
    } catch (const Failure&) {
      // Not knowing, keep whatever may be there: append never empties.
    }
    if (!exists) mode = FileMode::Output;
  }
  files.OpenFile(mode, kDiaryChannel, date);
  return mode;
}

void OpenEntryForReading(Files& files, std::string_view date) {
  files.OpenFile(FileMode::Input, kDiaryChannel, date);
}

}  // namespace qy
