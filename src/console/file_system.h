// The seam under the file layer: every operating-system call that the channels make
// goes through this small interface, so that a test can count the calls or make any of
// them fail. Nothing here throws: every call answers 0 or an errno value, and the file
// layer turns the errno into the text the user is shown.
//
// Names are code page 437 bytes as the diary holds them. An implementation finds a name
// in its directory without regard to the case of the letters a to z (an exact match
// wins), creates a new file under the name as given, refuses with EINVAL a name that
// could reach outside its directory, and refuses with kLinkLeadsOut a symbolic link that
// leads out of it (for reading as for writing).
//
// Reads and writes are positional: the caller says at which offset, so a retried write
// continues exactly where the last one stopped and nothing is written twice.
//
// The errno values the file layer expects, and the text each one becomes:
//
//   errno                         opening for input        opening for output/append  later calls
//   ----------------------------  -----------------------  -------------------------  ------------------------
//   ENOENT                        File not found           Path not found             Path/File access error
//   ENOTDIR                       Path not found           Path not found             Path/File access error
//   EACCES, EPERM, EROFS          Path/File access error   Path/File access error     Path/File access error
//   EWOULDBLOCK, EAGAIN (Lock:    Permission denied        Permission denied          Permission denied
//     another diary holds it),
//     ETXTBSY, EBUSY
//   EMFILE, ENFILE                Too many files           Too many files             Path/File access error
//   ENOSPC, EDQUOT                Path/File access error   Too many files (the        Disk full (write, sync,
//                                                            directory is full)         close)
//   EFBIG                         Path/File access error   Path/File access error     Disk full (write)
//   EIO, EISDIR, ELOOP            Path/File access error   Path/File access error     Path/File access error
//   kLinkLeadsOut (EXDEV),        Path/File access error   Path/File access error     Path/File access error
//     kNotRegularFile (ENODEV)
//   EINVAL, ENAMETOOLONG          Bad file name            Bad file name              Path/File access error
//   a write that takes 0 bytes    -                        -                          Disk full
//   anything else                 File not found           Path/File access error     Path/File access error
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qy {

using FileHandle = int;

// The errno values that say what the file system refused, beyond the usual ones: a
// symbolic link that leads out of the directory, and a name that is neither a regular
// file nor a directory (a FIFO, a device, a socket). The screens show them as any
// refused access; the commands say what they are.
inline constexpr int kLinkLeadsOut = EXDEV;
inline constexpr int kNotRegularFile = ENODEV;

enum class FileAccess { Read, Write, ReadWrite };

struct OpenedFile {
  FileHandle handle = -1;
  // The full path of the file as it was found or created: two opens name the same file
  // exactly when their paths are equal.
  std::string path;
  // True when this open created the file.
  bool created = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Finds `name` and opens it. With `create`, a missing file is created empty, readable
  // and writable by its owner only (0600, then the umask). Never empties a file. Only
  // regular files are opened (EISDIR for a directory, kNotRegularFile for anything else).
  virtual int Open(std::string_view name, FileAccess access, bool create, OpenedFile& opened) = 0;
  // Whether a file of that name is there, found as Open would find it.
  virtual int Exists(std::string_view name, bool& exists) = 0;
  // As Open without creating, for this exact name only: an entry whose name differs in
  // the case of its letters is not looked for (ENOENT), so no other entry is read.
  virtual int OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) = 0;
  // The names of the directory's entries, in one reading of the directory: each as the
  // name that OpenExact opens it by (an entry no name can reach is left out), in no
  // particular order. With OpenExact it finds many names at the cost of one look at the
  // directory (see console/known_names.h).
  virtual int ListNames(std::vector<std::string>& names) = 0;
  // Reads up to `size` bytes at `offset`; `got` 0 means the physical end.
  virtual int Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) = 0;
  // Writes up to `size` bytes at `offset`; `taken` may be less than `size` (a short
  // write), and the caller goes on from the first byte not taken.
  virtual int Write(FileHandle file, int64_t offset, const char* data, size_t size,
                    size_t& taken) = 0;
  virtual int Size(FileHandle file, int64_t& size) = 0;
  // Shortens (or lengthens) the file to `length` bytes.
  virtual int Truncate(FileHandle file, int64_t length) = 0;
  // Takes this program's hold on the file for writing, without waiting: EWOULDBLOCK
  // when another program already holds it.
  virtual int Lock(FileHandle file) = 0;
  // Brings the file's bytes to the disk.
  virtual int Sync(FileHandle file) = 0;
  // Brings the file's bytes and its length to the disk, not necessarily its other
  // metadata (times): the cheaper sync while the file is still being written.
  virtual int DataSync(FileHandle file) { return Sync(file); }
  // Brings the directory that holds the file to the disk (after creating a file in it).
  virtual int SyncDirectory(FileHandle file) = 0;
  // Removes the file open as `file` from the directory, while a name there still leads
  // to that very file (the handle stays open): for a file this program created and must
  // take back. 0 when no name leads to it any more.
  virtual int Remove(FileHandle file) = 0;
  // Puts `bytes` in the place of the open `file`'s content in one step: they go to a new
  // file beside it (with its permissions), which is synced and renamed over the file's
  // name, and the directory is synced. Cut off at any point, the name leads to the old
  // content or to the new, whole. The handle stays on the old content. EBUSY when the
  // name no longer leads to `file`.
  virtual int ReplaceContent(FileHandle file, std::string_view bytes) = 0;
  // Gives the file open as `file` the name `to` in its directory, in one step that
  // replaces a file found under `to` (found as Open finds it, so in any letter case),
  // and brings the directory to the disk: another program sees the old file or the new,
  // never neither. The handle stays open and leads to the file under its new name.
  virtual int Rename(FileHandle file, std::string_view to) = 0;
  // Releases the handle, also when it answers an error.
  virtual int Close(FileHandle file) = 0;

  // Whether Open for reading (without creating), Read and Close, each on its own file,
  // may be called from several threads at once (the commands then read entries ahead
  // in parallel). No other call may run meanwhile.
  virtual bool ConcurrentReading() const { return false; }
};

}  // namespace qy
