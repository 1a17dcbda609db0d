/*
 * Passes file calls on to an inner file system, but can make a chosen call fail with a chosen
 * error, shorten writes, or let the room for them run out. Each call first goes through Enter,
 * which counts it and decides whether an armed fault strikes; a struck call returns its error
 * without reaching the inner file system, except Close. Faults and counts are separate state: Heal
 * leaves the counts, and ResetCounts leaves the faults armed.
 */
#include "platform/faulty_file_system.h"

#include <algorithm>
#include <cerrno>

namespace qy {

// Counting starts with the next call: nth 1 strikes that one, nth 3 lets two pass. An nth below 1
// stores an unarmed fault, replacing any set before.
void FaultyFileSystem::FailCall(int nth, int error, bool persist) {
  any_ = Fault{nth >= 1, nth, error, persist};
}

void FaultyFileSystem::FailCallOf(FsCall kind, int nth, int error, bool persist) {
  of_kind_[static_cast<size_t>(kind)] = Fault{nth >= 1, nth, error, persist};
}

void FaultyFileSystem::Heal() {
  any_ = Fault{};
  of_kind_.fill(Fault{});
  write_limit_ = 0;
  room_.reset();
}

void FaultyFileSystem::ResetCounts() {
  calls_.fill(0);
  total_calls_ = 0;
  faults_ = 0;
  bytes_read_ = 0;
  bytes_written_ = 0;
  largest_read_ = 0;
}

// A countdown of 3 drops to 2, then 1, and the third call strikes. It stays at 1 from there, so a
// persistent fault strikes on every later match, while a single one disarms itself.
bool FaultyFileSystem::Strikes(Fault& fault) {
  if (!fault.armed) return false;
  if (fault.countdown > 1) {
    --fault.countdown;
    return false;
  }
  if (!fault.persist) fault.armed = false;
  return true;
}

int FaultyFileSystem::Enter(FsCall kind) {
  ++calls_[static_cast<size_t>(kind)];
  ++total_calls_;
  Fault& of_kind = of_kind_[static_cast<size_t>(kind)];
  const int kind_error = of_kind.error;
  const int any_error = any_.error;
  // Both count down on every call they match, whichever strikes.
  const bool kind_strikes = Strikes(of_kind);
  const bool any_strikes = Strikes(any_);
  if (!kind_strikes && !any_strikes) return 0;
  // Two faults striking the same call count as one, and the error set for the kind wins.
  ++faults_;
  return kind_strikes ? kind_error : any_error;
}

int FaultyFileSystem::Open(std::string_view name, FileAccess access, bool create,
                           OpenedFile& opened) {
  if (int error = Enter(FsCall::Open)) return error;
  return inner_.Open(name, access, create, opened);
}

int FaultyFileSystem::Exists(std::string_view name, bool& exists) {
  if (int error = Enter(FsCall::Exists)) return error;
  return inner_.Exists(name, exists);
}

int FaultyFileSystem::Read(FileHandle file, int64_t offset, char* data, size_t size,
                           size_t& got) {
  got = 0;
  if (int error = Enter(FsCall::Read)) return error;
  const int error = inner_.Read(file, offset, data, size, got);
  bytes_read_ += static_cast<int64_t>(got);
  // Records the size asked for, not the bytes got; struck reads leave it alone.
  largest_read_ = std::max(largest_read_, size);
  return error;
}

int FaultyFileSystem::Write(FileHandle file, int64_t offset, const char* data, size_t size,
                            size_t& taken) {
  taken = 0;
  if (int error = Enter(FsCall::Write)) return error;
  size_t allowed = size;
  // A limit of 0 means no limit. With limit 4 and room 10, a 16-byte write passes 4 bytes on and,
  // if all are taken, leaves room 6.
  if (write_limit_ > 0) allowed = std::min(allowed, write_limit_);
  if (room_) {
    // Only a write that finds no room at all fails; one that fits in part is shortened to the room
    // left.
    if (*room_ <= 0 && size > 0) {
      ++faults_;
      return ENOSPC;
    }
    allowed = std::min<size_t>(allowed, static_cast<size_t>(*room_));
  }
  const int error = inner_.Write(file, offset, data, allowed, taken);
  bytes_written_ += static_cast<int64_t>(taken);
  if (room_) *room_ -= static_cast<int64_t>(taken);
  return error;
}

int FaultyFileSystem::Size(FileHandle file, int64_t& size) {
  if (int error = Enter(FsCall::Size)) return error;
  return inner_.Size(file, size);
}

int FaultyFileSystem::Truncate(FileHandle file, int64_t length) {
  if (int error = Enter(FsCall::Truncate)) return error;
  return inner_.Truncate(file, length);
}

int FaultyFileSystem::Lock(FileHandle file) {
  if (int error = Enter(FsCall::Lock)) return error;
  return inner_.Lock(file);
}

int FaultyFileSystem::Sync(FileHandle file) {
  if (int error = Enter(FsCall::Sync)) return error;
  return inner_.Sync(file);
}

int FaultyFileSystem::DataSync(FileHandle file) {
  if (int error = Enter(FsCall::DataSync)) return error;
  return inner_.DataSync(file);
}

int FaultyFileSystem::SyncDirectory(FileHandle file) {
  if (int error = Enter(FsCall::SyncDirectory)) return error;
  return inner_.SyncDirectory(file);
}

int FaultyFileSystem::Close(FileHandle file) {
  const int error = Enter(FsCall::Close);
  const int inner_error = inner_.Close(file);  // the handle goes in any case
  // An injected error hides whatever the inner close returned.
  return error != 0 ? error : inner_error;
}

}  // namespace qy
