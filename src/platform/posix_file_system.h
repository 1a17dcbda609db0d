// The file system as Linux offers it, in one directory (the current one by default).
//
// - Letter case does not distinguish names: a name is looked for exactly first, then
//   among the directory's entries with the case of a to z ignored, so the files of a
//   diary kept on a DOS disk (QYDATES.LST, 01-15-93) are found under lower-case names.
//   Where several entries differ only in case, the exact one wins, else the first in
//   byte order.
// - Bytes 128 to 255 of a name stand on disk as the UTF-8 of their code page 437 glyph
//   (and are looked for in that form), so names read correctly in a directory listing.
// - A name never reaches outside the directory: one holding / or \ (or NUL), and the
//   names . and .., are refused with EINVAL. A symbolic link is followed only where it
//   stays inside the directory: every open goes through openat2 with RESOLVE_BENEATH
//   (Linux 5.6 and later), and a link that leads out (a .. or an absolute path) is
//   refused with kLinkLeadsOut, for reading as for writing. Where openat2 is missing
//   (ENOSYS), each link is opened with O_NOFOLLOW and followed by hand only while its
//   target is a plain name in the same directory; any other link is refused with
//   kLinkLeadsOut.
// - A FIFO or a device is refused with kNotRegularFile without being opened.
// - New files are created with mode 0600 (then the umask); existing files keep theirs.
// - Lock is an advisory whole-file lock that other diaries take too; a file that is
//   gone from the directory by then (another diary took back a file it made) counts as
//   held (EWOULDBLOCK).
// - Every descriptor is opened close-on-exec; interrupted calls are repeated.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/file_system.h"

namespace qy {

class PosixFileSystem : public FileSystem {
 public:
  // "." works in the current directory as it is at each call.
  explicit PosixFileSystem(std::string directory = ".");
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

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
  // Each call keeps to its own descriptor; the tables of names are guarded.
  bool ConcurrentReading() const override { return true; }

  // The name as it stands on disk: bytes 128 to 255 as UTF-8, the others as they are.
  static std::string DiskName(std::string_view name);
  // The name a disk name stands for (DiskName's inverse); none for a name that no name
  // of the diary's becomes (bytes 128 to 255 that are not the UTF-8 of a glyph).
  static std::optional<std::string> NameOf(std::string_view disk);

  // Opens without openat2 even where the kernel has it, as where it is missing (for
  // tests of that path).
  void ForceNoOpenat2(bool on) { no_openat2_ = on; }

 private:
  // Opens the directory of the open `file` as `directory` when a name there still leads
  // to it (`name`, and its permissions in `mode`): EBUSY when it leads to another file.
  int StillNamed(FileHandle file, int& directory, std::string& name, mode_t& mode) const;
  // Finds `wanted` (a disk name) in the directory open as `directory`: `found` is the
  // entry's own name. With `exact`, only an entry of that very name.
  static int Find(int directory, const std::string& wanted, bool exact, std::string& found,
                  bool& exists);
  int OpenFound(std::string_view name, FileAccess access, bool create, bool exact,
                OpenedFile& opened);

  // openat with `flags` of `name` in `directory`, following symbolic links only inside
  // it; the descriptor, or -1 with errno set.
  int OpenBeneath(int directory, const std::string& name, int flags, mode_t mode);

  std::string directory_;
  bool no_openat2_ = false;
  mutable std::mutex names_guard_;                  // over the two tables below
  std::map<FileHandle, std::string> directory_of_;  // for SyncDirectory
  std::map<FileHandle, std::string> name_of_;       // the entry's own name, for Remove
};

}  // namespace qy
