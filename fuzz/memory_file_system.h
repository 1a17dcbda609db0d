// A file system held in memory, for the fuzz targets: whole files by exact name, every
// call answered at once, nothing on disk. Only what reading and writing channels need.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "console/file_system.h"

namespace qy::fuzz {

// Handles lead to names and names to contents, so two handles on one name see the same bytes.
// Calls return 0 or an errno value. As `files` is public, a target can put contents in before a
// run and look at them afterwards.
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;

  int Open(std::string_view name, FileAccess, bool create, OpenedFile& opened) override {
    auto found = files.find(std::string(name));
    opened.created = false;
    if (found == files.end()) {
      if (!create) return ENOENT;
      found = files.emplace(std::string(name), std::string()).first;
      opened.created = true;
    }
    opened.handle = next_handle_++;
    opened.path = "/memory/" + found->first;
    handles_[opened.handle] = found->first;
    return 0;
  }
  int Exists(std::string_view name, bool& exists) override {
    exists = files.count(std::string(name)) > 0;
    return 0;
  }
  int Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) override {
    got = 0;
    const std::string* bytes = Of(file);
    if (bytes == nullptr) return EBADF;
    // An offset at or past the end leaves got at 0 and still returns 0, which is how the end of
    // the file shows. Near the end the read is short: 512 bytes asked for at offset 8 of a 10-byte
    // file give 2.
    if (offset < static_cast<int64_t>(bytes->size())) {
      got = std::min(size, bytes->size() - static_cast<size_t>(offset));
      std::memcpy(data, bytes->data() + offset, got);
    }
    return 0;
  }
  int Write(FileHandle file, int64_t offset, const char* data, size_t size,
            size_t& taken) override {
    taken = 0;
    std::string* bytes = Of(file);
    if (bytes == nullptr) return EBADF;
    // Growing comes first because replace throws when its position lies past the end. The gap
    // fills with zero bytes: 2 bytes written at offset 5 of a 3-byte file make it 7 long, with
    // zeros at 3 and 4.
    if (bytes->size() < static_cast<size_t>(offset) + size) bytes->resize(static_cast<size_t>(offset) + size);
    bytes->replace(static_cast<size_t>(offset), size, data, size);
    taken = size;
    return 0;
  }
  int Size(FileHandle file, int64_t& size) override {
    const std::string* bytes = Of(file);
    if (bytes == nullptr) return EBADF;
    size = static_cast<int64_t>(bytes->size());
    return 0;
  }
  int Truncate(FileHandle file, int64_t length) override {
    std::string* bytes = Of(file);
    if (bytes == nullptr) return EBADF;
    // A length beyond the present size extends the file with zero bytes.
    bytes->resize(static_cast<size_t>(length));
    return 0;
  }
  int Lock(FileHandle) override { return 0; }
  int Sync(FileHandle) override { return 0; }
  int SyncDirectory(FileHandle) override { return 0; }
  // Only the handle goes; the contents stay in `files`. Closing the same handle twice gives EBADF
  // the second time.
  int Close(FileHandle file) override { return handles_.erase(file) ? 0 : EBADF; }

 private:
  std::string* Of(FileHandle file) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return nullptr;
    // The lookup puts an empty file back if the name was erased from `files` after the open.
    return &files[handle->second];
  }
  std::map<FileHandle, std::string> handles_;
  // Counts up without reusing a number, so a closed handle can't come to mean a file opened later.
  FileHandle next_handle_ = 3;
};

// Stops the run where an invariant does not hold: libFuzzer keeps the input.
#define QY_FUZZ_CHECK(condition)                                                   \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)

}  // namespace qy::fuzz
