#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "console/cp437.h"
#include "console/utf8.h"

namespace qy {

namespace {

// A name must be a single path component. The backslash is refused as well, though POSIX would
// allow it in a file name.
bool Refused(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  for (char byte : name) {
    if (byte == '/' || byte == '\\' || byte == '\0') return true;
  }
  return false;
}

// Only A to Z are folded; bytes of 128 and above must match exactly, so accented letters that
// differ in case are different names.
char Folded(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i]) != Folded(b[i])) return false;
  }
  return true;
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A missing directory is a path that is not found, whatever the mode.
int OpenDirectory(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return 0;
  // ENOENT is kept for a missing file, so a caller can tell it from a missing directory.
  return errno == ENOENT ? ENOTDIR : errno;
}

std::string AbsoluteDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  if (path == ".") {
    if (getcwd(resolved, sizeof resolved) != nullptr) return resolved;
  } else if (realpath(path.c_str(), resolved) != nullptr) {
    return resolved;
  }
  return path;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory) : directory_(std::move(directory)) {}

namespace {

// Links followed by hand at most (the kernel's own limit).
constexpr int kMaxLinks = 40;

int OpenNoFollowingOut(int directory, const std::string& name, int flags, mode_t mode) {
  std::string at = name;
  for (int links = 0; links <= kMaxLinks; ++links) {
    int fd;
    do {
      fd = openat(directory, at.c_str(), flags | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != ELOOP) return fd;
    // `at` is a symbolic link: followed only to a plain name beside it.
    char target[PATH_MAX];
    const ssize_t length = readlinkat(directory, at.c_str(), target, sizeof target);
    if (length < 0) {
      if (errno == EINVAL) errno = ELOOP;  // no link after all: it changed meanwhile
      return -1;
    }
    const std::string_view next(target, static_cast<size_t>(length));
    if (next.empty() || next == "." || next == ".." || next.find('/') != std::string_view::npos) {
      errno = kLinkLeadsOut;
      return -1;
    }
    at.assign(next);
  }
  errno = ELOOP;
  return -1;
}

}  // namespace

int PosixFileSystem::OpenBeneath(int directory, const std::string& name, int flags, mode_t mode) {
  if (!no_openat2_) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH;
    long fd;
    do {
      fd = syscall(SYS_openat2, directory, name.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EXDEV) errno = kLinkLeadsOut;
    if (errno != ENOSYS) return -1;
  }
  return OpenNoFollowingOut(directory, name, flags, mode);
}

PosixFileSystem::~PosixFileSystem() = default;

std::string PosixFileSystem::DiskName(std::string_view name) {
  std::string disk;
  for (char byte : name) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 128) {
      disk.push_back(byte);
    } else {
      disk += Utf8Of(code);
    }
  }
  return disk;
}

int PosixFileSystem::Find(int directory, const std::string& wanted, bool exact, std::string& found,
                          bool& exists) {
  exists = false;
  struct stat status;
  if (fstatat(directory, wanted.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    found = wanted;
    exists = true;
    return 0;
  }
  if (errno != ENOENT) return errno;
  if (exact) return 0;
  const int scan_fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return errno;
  DIR* scan = fdopendir(scan_fd);
  if (scan == nullptr) {
    const int error = errno;
    close(scan_fd);
    return error;
  }
  std::string best;
  errno = 0;
  while (const dirent* entry = readdir(scan)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (SameLetters(name, wanted) && (best.empty() || name < best)) best = name;
  }
  const int error = errno;
  closedir(scan);
  if (error != 0) return error;
  if (!best.empty()) {
    found = best;
    exists = true;
  }
  return 0;
}

int PosixFileSystem::Exists(std::string_view name, bool& exists) {
  exists = false;
  if (Refused(name)) return EINVAL;
  int fd = -1;
  if (int error = OpenDirectory(directory_, fd)) return error;
  Descriptor directory(fd);
  std::string found;
  return Find(directory.get(), DiskName(name), false, found, exists);
}

std::optional<std::string> PosixFileSystem::NameOf(std::string_view disk) {
  std::string name;
  for (size_t at = 0; at < disk.size();) {
    const auto code = static_cast<unsigned char>(disk[at]);
    if (code < 128) {
      name.push_back(disk[at++]);
      continue;
    }
    const size_t from = at;
    const std::optional<char32_t> point = NextCodePoint(disk, at);
    const std::optional<uint8_t> byte = point ? CodeOf(*point) : std::nullopt;
    if (!byte || *byte < 128 || disk.substr(from, at - from) != Utf8Of(*byte)) return std::nullopt;
    name.push_back(static_cast<char>(*byte));
  }
  return name;
}

int PosixFileSystem::ListNames(std::vector<std::string>& names) {
  names.clear();
  int fd = -1;
  if (int error = OpenDirectory(directory_, fd)) return error;
  DIR* scan = fdopendir(fd);
  if (scan == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  errno = 0;
  while (const dirent* entry = readdir(scan)) {
    const std::string_view disk = entry->d_name;
    if (disk == "." || disk == "..") continue;
    if (std::optional<std::string> name = NameOf(disk)) names.push_back(std::move(*name));
  }
  const int error = errno;
  closedir(scan);
  return error;
}

int PosixFileSystem::Open(std::string_view name, FileAccess access, bool create,
                          OpenedFile& opened) {
  return OpenFound(name, access, create, false, opened);
}

int PosixFileSystem::OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) {
  return OpenFound(name, access, false, true, opened);
}

int PosixFileSystem::OpenFound(std::string_view name, FileAccess access, bool create, bool exact,
                               OpenedFile& opened) {
  if (Refused(name)) return EINVAL;
  const std::string disk = DiskName(name);
  // The current directory is used as it is (AT_FDCWD), without a descriptor of its own.
  int fd = AT_FDCWD;
  if (directory_ != ".") {
    if (int error = OpenDirectory(directory_, fd)) return error;
  }
  Descriptor directory(fd == AT_FDCWD ? -1 : fd);
  const int at = fd;

  int flags = access == FileAccess::Read    ? O_RDONLY
              : access == FileAccess::Write ? O_WRONLY
                                            : O_RDWR;
  // Non-blocking only while opening, so that a FIFO of that name cannot hang the open.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

  // A file that appears or vanishes between the lookup and the open is looked up again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string found;
    bool exists = false;
    struct stat entry;
    bool entry_known = false;  // `entry` is the found name's, from the exact look-up
    if (exact) {
      // One look at the name: whether it is there, and what it is.
      if (fstatat(at, disk.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        exists = entry_known = true;
        found = disk;
      } else if (errno != ENOENT) {
        return errno;
      }
    } else if (int error = Find(at, disk, false, found, exists)) {
      return error;
    }
    int file = -1;
    bool created = false;
    if (exists) {
      // A FIFO or a device is never opened (opening one can wait, or act on a device);
      // a link is looked at once it is opened, beneath the directory.
      if ((entry_known || fstatat(at, found.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) &&
          !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
        return kNotRegularFile;
      }
      file = OpenBeneath(at, found, flags, 0);
      if (file < 0) {
        if (errno == ENOENT && create) continue;
        return errno;
      }
    } else {
      if (!create) return ENOENT;
      file = OpenBeneath(at, disk, flags | O_CREAT | O_EXCL, 0600);
      if (file < 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      created = true;
      found = disk;
    }
    struct stat status;
    if (fstat(file, &status) != 0) {
      const int error = errno;
      close(file);
      return error;
    }
    if (!S_ISREG(status.st_mode)) {
      close(file);
      return S_ISDIR(status.st_mode) ? EISDIR : kNotRegularFile;
    }
    // Reading a regular file never waits, so a file only read keeps the flag.
    if (access != FileAccess::Read) {
      const int file_flags = fcntl(file, F_GETFL);
      if (file_flags >= 0) fcntl(file, F_SETFL, file_flags & ~O_NONBLOCK);
    }

    const std::string where = AbsoluteDirectory(directory_);
    opened.handle = file;
    opened.path = where + "/" + found;
    opened.created = created;
    const std::lock_guard<std::mutex> guard(names_guard_);
    directory_of_[file] = where;
    name_of_[file] = found;
    return 0;
  }
  return EIO;
}

int PosixFileSystem::Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) {
  got = 0;
  ssize_t n;
  do {
    n = pread(file, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  got = static_cast<size_t>(n);
  return 0;
}

// May write only part of the data; `taken` tells the caller where to go on.
int PosixFileSystem::Write(FileHandle file, int64_t offset, const char* data, size_t size,
                           size_t& taken) {
  taken = 0;
  ssize_t n;
  do {
    n = pwrite(file, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  taken = static_cast<size_t>(n);
  return 0;
}

int PosixFileSystem::Size(FileHandle file, int64_t& size) {
  struct stat status;
  if (fstat(file, &status) != 0) return errno;
  size = status.st_size;
  return 0;
}

int PosixFileSystem::Truncate(FileHandle file, int64_t length) {
  int result;
  do {
    result = ftruncate(file, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int PosixFileSystem::Lock(FileHandle file) {
  int result;
  do {
    result = flock(file, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno;
  // A file that the diary holding it removed (taking back a file it made) while this
  // one was opening it: held by another diary a moment ago, and gone from the folder.
  struct stat status;
  if (fstat(file, &status) == 0 && status.st_nlink == 0) {
    flock(file, LOCK_UN);
    return EWOULDBLOCK;
  }
  return 0;
}

namespace {

// Ending signals interrupt waiting calls on purpose, so an interrupted sync is repeated.
int SyncDescriptor(int fd, bool data_only = false) {
  int result = 0;
  do {
    result = data_only ? fdatasync(fd) : fsync(fd);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  return errno == EINVAL ? 0 : errno;  // a file system that cannot sync has nothing to do
}

}  // namespace

int PosixFileSystem::Sync(FileHandle file) { return SyncDescriptor(file); }

// fdatasync may leave out metadata that reading the data back does not need, such as the
// modification time.
int PosixFileSystem::DataSync(FileHandle file) { return SyncDescriptor(file, true); }

// Syncing a new file does not make its directory entry durable; that takes a sync of the
// directory. A handle not in directory_of_ falls back to directory_.
int PosixFileSystem::SyncDirectory(FileHandle file) {
  const auto where = directory_of_.find(file);
  const std::string path = where != directory_of_.end() ? where->second : directory_;
  int fd = -1;
  if (int error = OpenDirectory(path, fd)) return error;
  Descriptor directory(fd);
  return SyncDescriptor(directory.get());
}

int PosixFileSystem::StillNamed(FileHandle file, int& directory, std::string& name,
                                mode_t& mode) const {
  const auto where = directory_of_.find(file);
  const auto named_as = name_of_.find(file);
  if (where == directory_of_.end() || named_as == name_of_.end()) return EBADF;
  if (int error = OpenDirectory(where->second, directory)) return error;
  name = named_as->second;
  struct stat held, named;
  int error = 0;
  if (fstat(file, &held) != 0 ||
      fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
  } else if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    error = EBUSY;  // another file now
  }
  mode = held.st_mode & 0777;
  if (error != 0) {
    close(directory);
    directory = -1;
  }
  return error;
}

int PosixFileSystem::Remove(FileHandle file) {
  int fd = -1;
  std::string name;
  mode_t mode = 0;
  if (int error = StillNamed(file, fd, name, mode)) {
    return error == ENOENT || error == EBUSY ? 0 : error;  // no name leads to it any more
  }
  Descriptor directory(fd);
  if (unlinkat(directory.get(), name.c_str(), 0) != 0) return errno;
  return SyncDescriptor(directory.get());
}

int PosixFileSystem::ReplaceContent(FileHandle file, std::string_view bytes) {
  int fd = -1;
  std::string name;
  mode_t mode = 0;
  if (int error = StillNamed(file, fd, name, mode)) return error;
  Descriptor directory(fd);
  // The new content goes to a hidden name beside the old, and is renamed over it once
  // whole and synced. A run cut off before the rename leaves that file (the next one
  // removes it first); the old content stays under its name until the rename.
  const std::string beside = "." + name + ".quillory-new";
  unlinkat(directory.get(), beside.c_str(), 0);
  const int made =
      openat(directory.get(), beside.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
  if (made < 0) return errno;
  Descriptor fresh(made);
  int error = fchmod(fresh.get(), mode) == 0 ? 0 : errno;
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t put =
        pwrite(fresh.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) error = put < 0 ? errno : ENOSPC;
    if (put > 0) done += static_cast<size_t>(put);
  }
  if (error == 0) error = SyncDescriptor(fresh.get());
  if (error == 0 && renameat(directory.get(), beside.c_str(), directory.get(), name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlinkat(directory.get(), beside.c_str(), 0);
    return error;
  }
  return SyncDescriptor(directory.get());
}

int PosixFileSystem::Rename(FileHandle file, std::string_view to) {
  const auto where = directory_of_.find(file);
  const auto name = name_of_.find(file);
  if (where == directory_of_.end() || name == name_of_.end()) return EBADF;
  if (Refused(to)) return EINVAL;
  int fd = -1;
  if (int error = OpenDirectory(where->second, fd)) return error;
  Descriptor directory(fd);
  std::string target;
  bool exists = false;
  if (int error = Find(directory.get(), DiskName(to), false, target, exists)) return error;
  if (!exists) target = DiskName(to);
  if (renameat(directory.get(), name->second.c_str(), directory.get(), target.c_str()) != 0) {
    return errno;
  }
  name->second = target;
  return SyncDescriptor(directory.get());
}

int PosixFileSystem::Close(FileHandle file) {
  {
    const std::lock_guard<std::mutex> guard(names_guard_);
    directory_of_.erase(file);
    name_of_.erase(file);
  }
  // The descriptor is released even when close reports an error; never repeated.
  if (close(file) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace qy
