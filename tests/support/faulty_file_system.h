// The one FileSystem double of the tests, the benchmarks and the fuzz targets. It sits
// in front of another file system (or, made with none, holds whole files in memory by
// exact name) and, on request:
//   - counts every call by kind: "1000 one-byte writes cost two write calls";
//   - makes calls fail with a chosen errno: "the third call fails with EIO", "every
//     write fails with ENOSPC";
//   - makes writes short, or plays a disk with little room left: "the disk takes 700
//     more bytes";
//   - runs hooks at each opening: one that sees it (to keep the screen as it stood
//     then), one that can refuse it with an errno;
//   - stops a run that makes far more calls than it can need, by throwing Runaway, so a
//     loop fails the test instead of hanging it.
//
// A failed Open creates nothing and a failed Write writes nothing; a failed Close still
// releases the handle below, as the operating system does. Close never counts against
// the call limit: a handle must always be released.
//
// Built without GoogleTest, into the kit library the benchmarks link as well.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"

namespace qy {

enum class FsCall {
  Open,
  Exists,
  Read,
  Write,
  Size,
  Truncate,
  Lock,
  Sync,
  SyncDirectory,
  Close,
  DataSync,
  Remove,
  OpenExact,
  ListNames,  // a reading of the whole directory
  ReplaceContent,
  Rename
};
inline constexpr int kFsCallKinds = 16;

namespace test {
// Thrown by a double that was asked to do far more than a run can need.
struct Runaway {
  std::string what;
};
}  // namespace test

class FaultyFileSystem : public FileSystem {
 public:
  // In front of `inner`.
  explicit FaultyFileSystem(FileSystem& inner);
  // Over files held in memory (Files()), found by their exact names; every call is
  // answered at once and nothing reaches a disk.
  FaultyFileSystem();
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // The `nth` call from now on (counting calls of every kind from 1) fails with `error`;
  // with `persist`, so does every call after it, until Heal.
  void FailCall(int nth, int error, bool persist = false);
  // The `nth` call of `kind` from now on fails with `error`; with `persist`, so does
  // every later call of that kind.
  void FailCallOf(FsCall kind, int nth, int error, bool persist = false);
  void FailEvery(FsCall kind, int error) { FailCallOf(kind, 1, error, true); }
  // Every write takes at most `bytes` (0: no limit), answering success: a short write.
  void LimitWrites(size_t bytes) { write_limit_ = bytes; }
  // The disk has room for only `bytes` more written bytes: a write takes what fits, and
  // one that finds no room fails with ENOSPC. None: no limit.
  void SetRoom(std::optional<int64_t> bytes) { room_ = bytes; }
  // Clears every fault, the write limit and the room limit; the counts, the hooks and
  // the call limit stay.
  void Heal();
  // The call after the `limit`th (Close not counted, resets not heeded) throws Runaway.
  void LimitCalls(int limit) { call_limit_ = limit; }

  // Seen first at every Open and OpenExact, with the name asked for.
  std::function<void(std::string_view name)> on_open;
  // Asked next: an errno refuses the opening (nothing is created), 0 lets it go on.
  std::function<int(std::string_view name, FileAccess access, bool create)> refuse;

  // The files of a double made without a file system below, by name.
  std::map<std::string, std::string>& Files();

  int Calls(FsCall kind) const { return calls_[static_cast<size_t>(kind)]; }
  int Calls() const { return total_calls_; }
  int Faults() const { return faults_; }
  int64_t BytesRead() const { return bytes_read_; }
  int64_t BytesWritten() const { return bytes_written_; }
  size_t LargestRead() const { return largest_read_; }
  // Sets every count to 0; armed faults keep counting down.
  void ResetCounts();

  int Open(std::string_view name, FileAccess access, bool create, OpenedFile& opened) override;
  int Exists(std::string_view name, bool& exists) override;
  int OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) override;
  int ListNames(std::vector<std::string>& names) override;
  int Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) override;
  int Write(FileHandle file, int64_t offset, const char* data, size_t size, size_t& taken) override;
  int Size(FileHandle file, int64_t& size) override;
  int Truncate(FileHandle file, int64_t length) override;
  int Lock(FileHandle file) override;
  int Sync(FileHandle file) override;
  int DataSync(FileHandle file) override;
  int SyncDirectory(FileHandle file) override;
  int Remove(FileHandle file) override;
  int ReplaceContent(FileHandle file, std::string_view bytes) override;
  int Rename(FileHandle file, std::string_view to) override;
  int Close(FileHandle file) override;

 private:
  class Memory;
  struct Fault {
    bool armed = false;
    int countdown = 0;  // matching calls until it strikes, this one included
    int error = 0;
    bool persist = false;
  };
  // Counts the call and answers the errno it must fail with, or 0.
  int Enter(FsCall kind);
  static bool Strikes(Fault& fault);

  std::unique_ptr<Memory> memory_;  // the files, when there is no file system below
  FileSystem& inner_;
  std::array<int, kFsCallKinds> calls_{};
  int total_calls_ = 0;
  int faults_ = 0;
  int64_t bytes_read_ = 0;
  int64_t bytes_written_ = 0;
  size_t largest_read_ = 0;
  Fault any_;
  std::array<Fault, kFsCallKinds> of_kind_{};
  size_t write_limit_ = 0;
  std::optional<int64_t> room_;
  std::optional<int> call_limit_;
  int limited_calls_ = 0;
};

}  // namespace qy
