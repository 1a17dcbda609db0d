// A file system in front of another for a run that opens many files in a directory that
// stands still meanwhile (the commands that read a diary): a name is found as the one
// below finds it (the exact name first, else the first in byte order of the entries
// that differ from it only in the case of a to z), but the directory is read at most
// once for the whole run. Until a name is missed, each costs one exact open; the first
// name not there exactly reads the directory's names (ListNames) and keeps them, and
// from then on a name is looked up among them and opened under the name found there,
// one exact open each, a missing one included. So a diary from a DOS disk (upper-case
// files, lower-case dates in its index) costs one reading of the directory, not one for
// every entry.
//
// A file created after that reading is still found under its exact name when no other
// case of it was there; under another case only by a later run. Creating, and every
// call but Open, goes to the one below unchanged (Exists too, which the commands do not
// ask).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"

namespace qy {

class KnownNames : public FileSystem {
 public:
  explicit KnownNames(FileSystem& inner) : inner_(inner) {}

  int Open(std::string_view name, FileAccess access, bool create, OpenedFile& opened) override;
  int Exists(std::string_view name, bool& exists) override { return inner_.Exists(name, exists); }
  int OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) override {
    return inner_.OpenExact(name, access, opened);
  }
  int ListNames(std::vector<std::string>& names) override { return inner_.ListNames(names); }
  int Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) override {
    return inner_.Read(file, offset, data, size, got);
  }
  int Write(FileHandle file, int64_t offset, const char* data, size_t size,
            size_t& taken) override {
    return inner_.Write(file, offset, data, size, taken);
  }
  int Size(FileHandle file, int64_t& size) override { return inner_.Size(file, size); }
  int Truncate(FileHandle file, int64_t length) override { return inner_.Truncate(file, length); }
  int Lock(FileHandle file) override { return inner_.Lock(file); }
  int Sync(FileHandle file) override { return inner_.Sync(file); }
  int DataSync(FileHandle file) override { return inner_.DataSync(file); }
  int SyncDirectory(FileHandle file) override { return inner_.SyncDirectory(file); }
  int Remove(FileHandle file) override { return inner_.Remove(file); }
  int ReplaceContent(FileHandle file, std::string_view bytes) override {
    return inner_.ReplaceContent(file, bytes);
  }
  int Rename(FileHandle file, std::string_view to) override { return inner_.Rename(file, to); }
  int Close(FileHandle file) override { return inner_.Close(file); }
  // As the one below; the names are read once whichever thread misses first.
  bool ConcurrentReading() const override { return inner_.ConcurrentReading(); }

 private:
  // The name `name` stands under among the names read, or "" when none.
  std::string Among(std::string_view name) const;

  FileSystem& inner_;
  std::mutex guard_;                // over read_ and names_
  bool read_ = false;               // the names have been read
  std::vector<std::string> names_;  // in order of their folded letters, then of their bytes
};

}  // namespace qy
