/*
 * Puts counting and injected failures in front of a file system. Each call passes through Enter,
 * which counts it and answers an errno when an armed fault strikes; the call then returns that
 * errno without reaching inner_, except Close, which goes down regardless. Write also limits how
 * much it passes on, and the two ways of opening run their hooks before Enter. With no file system
 * given, inner_ is a Memory, which maps handles to names and names to contents, so several handles
 * can work on the same bytes.
 */
#include "support/faulty_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qy {

// Whole files by exact name, for a double with no file system below.
class FaultyFileSystem::Memory : public FileSystem {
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
    // Numbers only go up, so a closed handle is not given out again and later calls with it get
    // EBADF.
    opened.handle = next_handle_++;
    opened.path = "/memory/" + found->first;
    handles_[opened.handle] = found->first;
    return 0;
  }
  int Exists(std::string_view name, bool& exists) override {
    exists = files.count(std::string(name)) > 0;
    return 0;
  }
  int OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) override {
    return Open(name, access, false, opened);
  }
  int ListNames(std::vector<std::string>& names) override {
    names.clear();
    for (const auto& file : files) names.push_back(file.first);
    return 0;
  }
  int Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) override {
    got = 0;
    const std::string* bytes = Of(file);
    if (bytes == nullptr) return EBADF;
    // At or past the end the read succeeds with got left at 0. Otherwise it stops at the end: 5
    // bytes asked at offset 8 of a 10-byte file give 2.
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
    const size_t end = static_cast<size_t>(offset) + size;
    // Growing first fills a gap with zero bytes and lets replace overwrite exactly size bytes: 2
    // bytes written at offset 6 of a 4-byte file make it 8 long, with zeros at 4 and 5.
    if (bytes->size() < end) bytes->resize(end);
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
    bytes->resize(static_cast<size_t>(length));
    return 0;
  }
  int Lock(FileHandle) override { return 0; }
  int Sync(FileHandle) override { return 0; }
  int SyncDirectory(FileHandle) override { return 0; }
  int Remove(FileHandle file) override {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return EBADF;
    files.erase(handle->second);
    return 0;
  }
  int ReplaceContent(FileHandle file, std::string_view bytes) override {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return EBADF;
    files[handle->second] = std::string(bytes);
    return 0;
  }
  int Rename(FileHandle file, std::string_view to) override {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return EBADF;
    const std::string target(to);
    // Going on with the same name would erase the file just moved onto itself.
    if (handle->second == target) return 0;
    files[target] = std::move(files[handle->second]);
    files.erase(handle->second);
    handle->second = target;
    return 0;
  }
  int Close(FileHandle file) override { return handles_.erase(file) ? 0 : EBADF; }

 private:
  std::string* Of(FileHandle file) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return nullptr;
    return &files[handle->second];
  }
  std::map<FileHandle, std::string> handles_;
  FileHandle next_handle_ = 3;
};

FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

// memory_ is declared before inner_ and so is built first; the reference would otherwise bind
// through a pointer not yet set.
FaultyFileSystem::FaultyFileSystem() : memory_(std::make_unique<Memory>()), inner_(*memory_) {}

// Defined here because destroying memory_ needs the complete Memory class, which the header only
// declares.
FaultyFileSystem::~FaultyFileSystem() = default;

std::map<std::string, std::string>& FaultyFileSystem::Files() {
  // inner_ stays bound to the file system given at construction, so a map made here is not seen by
  // the calls.
  if (!memory_) memory_ = std::make_unique<Memory>();  // none below: an empty map to look at
  return memory_->files;
}

// Arming replaces the earlier fault for calls of every kind, and an nth below 1 disarms it.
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

// With a countdown of 3, two calls lower it to 1 and the third strikes. A one-time fault then
// disarms itself; a persisting one stays at 1 and strikes on each later call.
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
  // limited_calls_ runs apart from total_calls_, only while a limit is set, and ResetCounts leaves
  // it alone. With a limit of 5 the sixth call throws, before it enters the other counts.
  if (call_limit_ && kind != FsCall::Close && ++limited_calls_ > *call_limit_) {
    throw test::Runaway{"more than " + std::to_string(*call_limit_) + " file calls"};
  }
  ++calls_[static_cast<size_t>(kind)];
  ++total_calls_;
  Fault& of_kind = of_kind_[static_cast<size_t>(kind)];
  const int kind_error = of_kind.error;
  const int any_error = any_.error;
  // Both count down on every call they match, whichever strikes.
  const bool kind_strikes = Strikes(of_kind);
  const bool any_strikes = Strikes(any_);
  if (!kind_strikes && !any_strikes) return 0;
  // One failed call is one fault even when both strike; the error chosen for the kind then wins.
  ++faults_;
  return kind_strikes ? kind_error : any_error;
}

int FaultyFileSystem::Open(std::string_view name, FileAccess access, bool create,
                           OpenedFile& opened) {
  if (on_open) on_open(name);
  // A refusal returns before Enter, so it adds to no count and brings no armed fault closer.
  if (refuse) {
    if (const int error = refuse(name, access, create)) return error;
  }
  if (int error = Enter(FsCall::Open)) return error;
  return inner_.Open(name, access, create, opened);
}

int FaultyFileSystem::OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) {
  if (on_open) on_open(name);
  if (refuse) {
    if (const int error = refuse(name, access, false)) return error;
  }
  if (int error = Enter(FsCall::OpenExact)) return error;
  return inner_.OpenExact(name, access, opened);
}

int FaultyFileSystem::ListNames(std::vector<std::string>& names) {
  // Cleared before Enter so that an injected failure leaves no names from an earlier listing.
  names.clear();
  if (int error = Enter(FsCall::ListNames)) return error;
  return inner_.ListNames(names);
}

int FaultyFileSystem::Exists(std::string_view name, bool& exists) {
  if (int error = Enter(FsCall::Exists)) return error;
  return inner_.Exists(name, exists);
}

int FaultyFileSystem::Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) {
  got = 0;
  if (int error = Enter(FsCall::Read)) return error;
  const int error = inner_.Read(file, offset, data, size, got);
  bytes_read_ += static_cast<int64_t>(got);
  // Takes the size asked for, not the size got: a 4096-byte request that yields 10 bytes adds 10
  // to bytes_read_ but can raise largest_read_ to 4096.
  largest_read_ = std::max(largest_read_, size);
  return error;
}

int FaultyFileSystem::Write(FileHandle file, int64_t offset, const char* data, size_t size,
                            size_t& taken) {
  taken = 0;
  if (int error = Enter(FsCall::Write)) return error;
  size_t allowed = size;
  if (write_limit_ > 0) allowed = std::min(allowed, write_limit_);
  if (room_) {
    // With room for 700, a write of 1000 takes 700 and leaves 0; the next non-empty write fails
    // here and counts as a fault of its own. An empty write still goes through.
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

int FaultyFileSystem::Remove(FileHandle file) {
  if (int error = Enter(FsCall::Remove)) return error;
  return inner_.Remove(file);
}

int FaultyFileSystem::ReplaceContent(FileHandle file, std::string_view bytes) {
  if (int error = Enter(FsCall::ReplaceContent)) return error;
  return inner_.ReplaceContent(file, bytes);
}

int FaultyFileSystem::Rename(FileHandle file, std::string_view to) {
  if (int error = Enter(FsCall::Rename)) return error;
  return inner_.Rename(file, to);
}

int FaultyFileSystem::Close(FileHandle file) {
  const int error = Enter(FsCall::Close);
  const int inner_error = inner_.Close(file);  // the handle goes in any case
  // An injected error hides the answer from below.
  return error != 0 ? error : inner_error;
}

}  // namespace qy
