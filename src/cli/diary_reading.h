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

namespace qy::seal {
class Secret;
}

namespace qy::cli {

// What an errno of the file system means to the user of a command: a link out of the
// folder and a name that is no regular file said as such, else the system's text.
std::string Refusal(int code);

// The index's fields in order, each given to `each`. A missing index has none. Answers
// "" or, when the index cannot be opened or read, what went wrong (the fields before a
// failed read have been given). A field too long for any date or file name is given to
// `overlong` instead, as its first bytes, and never held whole.
std::string ForEachListedDate(FileSystem& fs, const std::function<void(std::string)>& each,
                              const std::function<void(const std::string&)>& overlong = {});

// Reads entry files in large blocks and replays them: Open, then Replay.
class EntryFiles {
 public:
  // With `data_key`, the entries are sealed (seal/sealed_entry.h) and are opened with it.
  explicit EntryFiles(FileSystem& fs, const seal::Secret* data_key = nullptr)
      : fs_(fs), data_key_(data_key) {}
  ~EntryFiles() { Close(); }
  EntryFiles(const EntryFiles&) = delete;
  EntryFiles& operator=(const EntryFiles&) = delete;

  struct Outcome {
    std::string error;     // "" when the entry was opened (Open) or read whole (Replay)
    bool missing = false;  // no file of that name (or a name no file can have)
    int64_t size = 0;      // the bytes read (of a sealed entry: of its text)
    bool damaged = false;  // a sealed entry that does not open from some point on
    bool torn = false;     // a sealed entry whose last write-out was cut off
  };

  // Opens the entry file of `date`; false, with the reason in `outcome`, when it cannot.
  bool Open(std::string_view date, Outcome& outcome);
  // Replays the file opened last into `sink` (which it finishes) and closes it. The 26s
  // that close the file are its end mark, not text, and are left out; a 26 with text
  // behind it is replayed as any byte.
  void Replay(LineSink& sink, Outcome& outcome);
  // The bytes of the file opened last, exactly as stored, block by block to `each`,
  // leaving it open for Replay (of a sealed entry: the bytes of its text, as the plain
  // diary stores them). Answers 0 or the errno of a failed read.
  int ReadStored(const std::function<void(std::string_view)>& each);
  // The file opened last, of a plain diary: its size, and its bytes at `offset` (as the
  // file system reads them; `got` 0 at its end). Answers 0 or an errno.
  int StoredSize(int64_t& size) { return fs_.Size(handle_, size); }
  int ReadAt(int64_t offset, char* data, size_t size, size_t& got) {
    return fs_.Read(handle_, offset, data, size, got);
  }
  // Lets the file opened last go (Replay does it itself).
  void Close();

 private:
  static constexpr size_t kBlock = 64 * 1024;
  void ReplaySealed(EntryReplay& replay, Outcome& outcome);

  FileSystem& fs_;
  const seal::Secret* data_key_;
  std::string date_;  // of the entry open
  FileHandle handle_ = -1;
  std::vector<char> buffer_;
};

}  // namespace qy::cli
