// Reading a diary for the commands, and only reading: no file is created, changed or
// locked, so they work on a read-only diary and beside a running one (seeing what it
// has written out so far). Files are found as the diary finds them (the file system's
// rules: letter case does not count, so a diary from a DOS disk reads unchanged), and
// the index is read by the diary's own field rules, through channel 1, exactly as the
// listing reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/entry_replay.h"
#include "console/file_system.h"

namespace qy::cli {

// The index's fields in order, each given to `each`. A missing index has none. Answers
// "" or, when the index cannot be opened or read, what went wrong (the fields before a
// failed read have been given).
std::string ForEachListedDate(FileSystem& fs, const std::function<void(std::string)>& each);

// Reads entry files in large blocks and replays them.
class EntryFiles {
 public:
  explicit EntryFiles(FileSystem& fs) : fs_(fs) {}

  struct Outcome {
    bool opened = false;   // false: there is no text at all; `error` says why
    std::string error;     // "" when the whole entry was read
    int64_t size = 0;      // the bytes read
    bool missing = false;  // no file of that name
  };

  // Whether the entry of `date` can be opened: "" or why not. `missing` is set when
  // there is no file of that name.
  std::string Check(std::string_view date, bool& missing);
  // Replays the entry of `date` into `sink` (which it finishes).
  Outcome Replay(std::string_view date, LineSink& sink);

 private:
  static constexpr size_t kBlock = 64 * 1024;
  int Open(std::string_view date, FileHandle& handle, std::string& error, bool& missing);

  FileSystem& fs_;
  std::vector<char> buffer_;
};

}  // namespace qy::cli
