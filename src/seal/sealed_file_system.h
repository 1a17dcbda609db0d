// The file system of an encrypted diary's screens: in front of the real one, it seals
// the entries and passes every other file (the index, the rest) through unchanged, so
// that the file layer and the screens work on an encrypted diary as on a plain one.
//
// An entry (a name of 8 bytes with '-' at 2 and 5, as the writer names them) is seen
// through its text:
//
// - Opened, its file is read through and opened (seal/sealed_entry.h) into guarded
//   memory; Size and Read serve that text. A torn last write-out is left out; a damaged
//   entry shows its text up to the damage, and Damaged() tells the handle is one.
// - Opened for writing, a torn last record is cut off the file first (a damaged entry is
//   not opened for writing: EIO, since text behind the damage could never be read).
//   Each Write at the text's end seals its bytes as one message of the visit's stream
//   (started by the first) and appends it to the file: the file layer's write-outs
//   become the stream's messages. Close after a write appends the empty last message.
//   A write inside the text (the file layer keeping an entry's inner end marks and
//   writing over its closing ones, in an entry converted from an older diary) rewrites
//   the entry whole as one new stream of the changed text, in one step (ReplaceContent),
//   which the rest of the visit continues. A Truncate to any other length than the
//   text's, ReplaceContent and Rename are refused (EINVAL).
// - A write whose record did not reach the file whole is cut off again, and the next
//   write starts a new stream, so what is on the file always opens.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "console/file_system.h"
#include "seal/sealed_entry.h"
#include "seal/secret.h"

namespace qy::seal {

// Whether `name` is an entry's (sealed in an encrypted diary).
bool IsEntryName(std::string_view name);

class SealedFileSystem : public FileSystem {
 public:
  // `real` and `data_key` must outlive this.
  SealedFileSystem(FileSystem& real, const Secret& data_key);
  ~SealedFileSystem() override;

  int Open(std::string_view name, FileAccess access, bool create, OpenedFile& opened) override;
  int Exists(std::string_view name, bool& exists) override { return real_.Exists(name, exists); }
  int OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) override;
  int ListNames(std::vector<std::string>& names) override { return real_.ListNames(names); }
  int Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) override;
  int Write(FileHandle file, int64_t offset, const char* data, size_t size, size_t& taken) override;
  int Size(FileHandle file, int64_t& size) override;
  int Truncate(FileHandle file, int64_t length) override;
  int Lock(FileHandle file) override { return real_.Lock(Real(file)); }
  int Sync(FileHandle file) override { return real_.Sync(Real(file)); }
  int DataSync(FileHandle file) override { return real_.DataSync(Real(file)); }
  int SyncDirectory(FileHandle file) override { return real_.SyncDirectory(Real(file)); }
  int Remove(FileHandle file) override { return real_.Remove(Real(file)); }
  int ReplaceContent(FileHandle file, std::string_view bytes) override;
  int Rename(FileHandle file, std::string_view to) override;
  int Close(FileHandle file) override;

  // Whether the entry open as `file` is damaged (its text is served up to the damage).
  bool Damaged(FileHandle file) const;
  // Whether the entry `name` was damaged when it was last opened.
  bool DamagedEntry(std::string_view name) const { return damaged_.count(std::string(name)) != 0; }

 private:
  struct Entry;
  int OpenEntry(std::string_view name, FileAccess access, const OpenedFile& opened);
  int Append(Entry& entry, std::string_view bytes);
  int Rewrite(Entry& entry, int64_t offset, std::string_view bytes);
  // The real file's handle under `file` (another after a rewrite of an entry).
  FileHandle Real(FileHandle file) const;

  FileSystem& real_;
  const Secret& key_;
  std::map<FileHandle, std::unique_ptr<Entry>> entries_;
  std::set<std::string> damaged_;
};

}  // namespace qy::seal
