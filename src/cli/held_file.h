// What the commands that rewrite a diary's files share over the file-system contract: a
// file held open for as long as the object lives, and a read of a file's first bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/file_system.h"

namespace qy::cli {

// An open file, closed with the object.
class HeldFile {
 public:
  explicit HeldFile(FileSystem& fs) : fs_(fs) {}
  ~HeldFile() {
    if (opened_.handle >= 0) fs_.Close(opened_.handle);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  OpenedFile& opened() { return opened_; }
  FileHandle get() const { return opened_.handle; }

 private:
  FileSystem& fs_;
  OpenedFile opened_;
};

// The first `limit` bytes of the open `file` (all of it when it is shorter) in `bytes`;
// 0 or an errno value.
inline int ReadUpTo(FileSystem& fs, FileHandle file, size_t limit, std::string& bytes) {
  bytes.clear();
  char block[64 * 1024];
  while (bytes.size() < limit) {
    size_t got = 0;
    const size_t want = std::min(sizeof block, limit - bytes.size());
    if (int code = fs.Read(file, static_cast<int64_t>(bytes.size()), block, want, got)) {
      return code;
    }
    if (got == 0) break;
    bytes.append(block, std::min(got, want));
  }
  return 0;
}

}  // namespace qy::cli
