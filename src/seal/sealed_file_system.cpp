/*
 * Lets callers read and write diary entries as plain text while the files beneath hold sealed
 * streams; files with other names pass straight to `real_`. Opening an entry decrypts it whole
 * into guarded memory, and Read and Size answer from there. A Write at the end of the text is
 * sealed and appended, one inside the text reseals the whole entry through Rewrite, and Close ends
 * the visit's stream and syncs it. `entries_` is keyed by the handle the caller was given, which
 * stays the same even when a rewrite puts another real file behind it.
 */
#include "seal/sealed_file_system.h"

#include <algorithm>
#include <cstring>

namespace qy::seal {

namespace {

// A full-size record is 65,557 bytes, a little more than this block, so records may span reads;
// the unsealer joins the pieces.
constexpr size_t kReadBlock = 64 * 1024;

}  // namespace

// Tests the shape alone: eight characters with dashes at positions 2 and 5, whatever the rest is.
// "qykey.dat" has nine characters, so the key file passes through unsealed.
bool IsEntryName(std::string_view name) {
  return name.size() == 8 && name[2] == '-' && name[5] == '-';
}

// One open entry. `size` and `text` count plain bytes while `file_end` counts sealed ones, so
// offsets of the two kinds must not be mixed.
struct SealedFileSystem::Entry {
  std::string date;
  Secret text;  // the entry's text, its first `size` bytes
  size_t size = 0;
  int64_t file_end = 0;                 // the sealed file's length
  std::unique_ptr<EntrySealer> sealer;  // the visit's stream, once a write started it
  // The records of a write-out, sealed: kept between write-outs so that a write-out
  // makes no buffer of its own (only ciphertext is ever in it).
  std::string sealed;
  bool damaged = false;
  bool broken = false;       // a cut-off write could not be taken back: no more writes
  FileHandle real = -1;      // the real file written to: `opened` until a rewrite
  FileHandle replaced = -1;  // the file a rewrite replaced, held open until the close

  void Add(std::string_view bytes) {
    if (size + bytes.size() > text.size()) {
      // At least doubles the room, so many small additions do not each copy the text: 4,096 full
      // bytes and one more give 8,192. The old text is copied before the Secret holding it is
      // replaced.
      Secret grown(std::max<size_t>({size + bytes.size(), text.size() * 2, 4096}));
      if (size > 0) std::memcpy(grown.data(), text.data(), size);
      text = std::move(grown);
    }
    if (!bytes.empty()) std::memcpy(text.data() + size, bytes.data(), bytes.size());
    size += bytes.size();
  }
};

SealedFileSystem::SealedFileSystem(FileSystem& real, const Secret& data_key)
    : real_(real), key_(data_key) {}

SealedFileSystem::~SealedFileSystem() = default;

int SealedFileSystem::Open(std::string_view name, FileAccess access, bool create,
                           OpenedFile& opened) {
  if (!IsEntryName(name)) return real_.Open(name, access, create, opened);
  // The file is read whatever the access asked, and cut when torn.
  const FileAccess real_access = access == FileAccess::Read ? access : FileAccess::ReadWrite;
  // On failure there is no handle to give back; from here on OpenEntry owns it and closes it if it
  // fails.
  if (int error = real_.Open(name, real_access, create, opened)) return error;
  return OpenEntry(name, access, opened);
}

int SealedFileSystem::OpenExact(std::string_view name, FileAccess access, OpenedFile& opened) {
  if (!IsEntryName(name)) return real_.OpenExact(name, access, opened);
  const FileAccess real_access = access == FileAccess::Read ? access : FileAccess::ReadWrite;
  if (int error = real_.OpenExact(name, real_access, opened)) return error;
  return OpenEntry(name, access, opened);
}

// Reads and opens the whole file before the caller gets its handle, so a later Read needs neither
// disk nor cipher. The handle is either recorded in `entries_` or closed.
int SealedFileSystem::OpenEntry(std::string_view name, FileAccess access,
                                const OpenedFile& opened) {
  const FileHandle file = opened.handle;
  auto entry = std::make_unique<Entry>();
  entry->date = std::string(name);
  int error = 0;
  try {
    // The sink copies each message's text at once, because the unsealer wipes its buffer after the
    // call.
    EntryUnsealer unsealer(key_, name, [&](std::string_view text) { entry->Add(text); });
    std::string block(kReadBlock, '\0');
    int64_t at = 0;
    for (;;) {
      size_t got = 0;
      if ((error = real_.Read(file, at, block.data(), block.size(), got)) != 0) break;
      // No error and no bytes is the end of the file.
      if (got == 0) break;
      unsealer.Feed(std::string_view(block.data(), got));
      at += static_cast<int64_t>(got);
      if (unsealer.Damaged()) break;
    }
    if (error == 0) {
      const EntryEnd end = unsealer.Finish();
      entry->damaged = end == EntryEnd::Damaged;
      // `damaged_` remembers dates across handles: it is updated even when the open is about to be
      // refused, and an entry that opens well again is taken off it.
      if (entry->damaged) {
        damaged_.insert(entry->date);
      } else {
        damaged_.erase(entry->date);
      }
      entry->file_end = at;
      // A reader changes nothing on disk and gets the text up to the tear or the damage. A writer
      // needs a clean end to append behind.
      if (access != FileAccess::Read) {
        if (entry->damaged) {
          error = EIO;  // a stream behind the damage could never be read
        } else if (end == EntryEnd::Torn) {
          // Without this cut, new records would land behind half a record, and its length field
          // would swallow their first bytes.
          error = real_.Truncate(file, unsealer.WholeUpTo());
          entry->file_end = unsealer.WholeUpTo();
        }
      }
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error) {
    real_.Close(file);
    return error;
  }
  entry->real = file;
  entries_[file] = std::move(entry);
  return 0;
}

// Gives the real file now behind a caller's handle; the two differ after a Rewrite. A handle that
// is no entry's stands for itself.
FileHandle SealedFileSystem::Real(FileHandle file) const {
  const auto found = entries_.find(file);
  return found == entries_.end() ? file : found->second->real;
}

int SealedFileSystem::Read(FileHandle file, int64_t offset, char* data, size_t size, size_t& got) {
  got = 0;
  const auto found = entries_.find(file);
  if (found == entries_.end()) return real_.Read(file, offset, data, size, got);
  const Entry& entry = *found->second;
  if (offset < 0) return EINVAL;
  // At or past the end, the answer is success with `got` at 0. Just before it the read is
  // shortened: offset 8 in a text of 10 bytes gives 2, however many were asked.
  if (static_cast<uint64_t>(offset) >= entry.size) return 0;
  got = std::min(size, entry.size - static_cast<size_t>(offset));
  std::memcpy(data, entry.text.data() + offset, got);
  return 0;
}

// Writes sealed records behind `file_end`, which moves only once every byte is taken. On failure
// the file is cut back to the old end, so that what is on disk matches the text in memory.
int SealedFileSystem::Append(Entry& entry, std::string_view bytes) {
  const FileHandle file = entry.real;
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    size_t taken = 0;
    error = real_.Write(file, entry.file_end + static_cast<int64_t>(done), bytes.data() + done,
                        bytes.size() - done, taken);
    done += std::min(taken, bytes.size() - done);
    // A write that succeeds but takes nothing would loop for ever, so it is reported as a full
    // disk.
    if (error == 0 && taken == 0) error = ENOSPC;
    if (error) break;
  }
  if (error == 0) {
    entry.file_end += static_cast<int64_t>(bytes.size());
    return 0;
  }
  // The record did not reach the file whole: it is cut off, and the stream it belonged
  // to has moved on past it, so the next write starts a new one.
  if (done > 0 && real_.Truncate(file, entry.file_end) != 0) entry.broken = true;
  entry.sealer.reset();
  return error;
}

// Takes all of the bytes or none: `taken` is set only on success, unlike a plain file's partial
// write.
int SealedFileSystem::Write(FileHandle file, int64_t offset, const char* data, size_t size,
                            size_t& taken) {
  taken = 0;
  const auto found = entries_.find(file);
  if (found == entries_.end()) return real_.Write(file, offset, data, size, taken);
  Entry& entry = *found->second;
  // The offset may be at most the text's end, as a gap would have no text to seal.
  if (offset < 0 || offset > static_cast<int64_t>(entry.size)) return EINVAL;
  if (entry.broken) return EIO;
  if (size == 0) return 0;
  if (offset < static_cast<int64_t>(entry.size)) {
    if (int error = Rewrite(entry, offset, std::string_view(data, size))) return error;
    taken = size;
    return 0;
  }
  try {
    // The stream begins with the first write, so a visit that only reads adds nothing to the file.
    // After a failed Append the sealer is gone, and the next write begins a new stream here.
    if (!entry.sealer) entry.sealer = std::make_unique<EntrySealer>(key_, entry.date);
    std::string& sealed = entry.sealed;
    sealed.clear();
    // 70,000 bytes become two messages of 65,536 and 4,464 bytes; with the start of a new stream
    // that is 28 + 65,557 + 4,485 = 70,070 bytes for Append.
    for (size_t at = 0; at < size; at += kMaxMessageText) {
      const size_t piece = std::min(kMaxMessageText, size - at);
      entry.sealer->Seal(std::string_view(data + at, piece), false, sealed);
    }
    if (int error = Append(entry, sealed)) return error;
    // The text in memory grows only after the file has taken the records.
    entry.Add(std::string_view(data, size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  taken = size;
  return 0;
}

// Sealed messages cannot be patched in place, since each is authenticated and depends on those
// before it. So the new text is built beside the old, sealed as a single new stream and put in the
// file's place; `entry` keeps its old text and stream until that has succeeded.
int SealedFileSystem::Rewrite(Entry& entry, int64_t offset, std::string_view bytes) {
  try {
    const size_t at = static_cast<size_t>(offset);
    // Overwriting may also run past the end: 20 bytes at offset 90 of a 100-byte text give 110.
    const size_t size = std::max(entry.size, at + bytes.size());
    Secret text(std::max<size_t>(size, 1));
    std::memcpy(text.data(), entry.text.data(), entry.size);
    std::memcpy(text.data() + at, bytes.data(), bytes.size());
    auto sealer = std::make_unique<EntrySealer>(key_, entry.date);
    std::string sealed;
    for (size_t from = 0; from < size; from += kMaxMessageText) {
      sealer->Seal(text.View(size).substr(from, kMaxMessageText), false, sealed);
    }
    // The changed entry in one step; the visit goes on in the file now under its name.
    if (int error = real_.ReplaceContent(entry.real, sealed)) return error;
    OpenedFile opened;
    if (int error = real_.OpenExact(entry.date, FileAccess::ReadWrite, opened)) {
      // The name already leads to the new file while `entry.real` is still the old one, so further
      // writes would go to a file no longer under that name; `broken` stops them.
      entry.broken = true;
      return error;
    }
    if (int error = real_.Lock(opened.handle)) {
      real_.Close(opened.handle);
      entry.broken = true;
      return error;
    }
    // The file replaced stays open until the close, so that its handle is no other's.
    if (entry.real != entry.replaced && entry.replaced >= 0) real_.Close(entry.real);
    // If the caller's handle is 5 and the first rewrite opens 7, `replaced` becomes 5 and `real`
    // 7. A second rewrite that opens 9 closes 7 and leaves 5 held.
    if (entry.replaced < 0) entry.replaced = entry.real;
    entry.real = opened.handle;
    entry.text = std::move(text);
    entry.size = size;
    entry.file_end = static_cast<int64_t>(sealed.size());
    // Keeping this sealer lets later appends continue the stream just written.
    entry.sealer = std::move(sealer);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

int SealedFileSystem::Size(FileHandle file, int64_t& size) {
  const auto found = entries_.find(file);
  if (found == entries_.end()) return real_.Size(file, size);
  size = static_cast<int64_t>(found->second->size);
  return 0;
}

int SealedFileSystem::Truncate(FileHandle file, int64_t length) {
  const auto found = entries_.find(file);
  if (found == entries_.end()) return real_.Truncate(file, length);
  // Cutting to the present length is a harmless no-op; any other length is refused.
  return length == static_cast<int64_t>(found->second->size) ? 0 : EINVAL;
}

int SealedFileSystem::ReplaceContent(FileHandle file, std::string_view bytes) {
  // An entry's bytes must go through the sealer, so replacing them from outside is refused.
  if (entries_.count(file) != 0) return EINVAL;
  return real_.ReplaceContent(file, bytes);
}

int SealedFileSystem::Rename(FileHandle file, std::string_view to) {
  if (entries_.count(file) != 0) return EINVAL;
  return real_.Rename(file, to);
}

int SealedFileSystem::Close(FileHandle file) {
  const auto found = entries_.find(file);
  if (found == entries_.end()) return real_.Close(file);
  // The entry leaves the map first, so its handle is forgotten however the steps below turn out.
  std::unique_ptr<Entry> entry = std::move(found->second);
  entries_.erase(found);
  int error = 0;
  // A visit that wrote nothing has no stream to end, and a broken file must not be appended to.
  if (entry->sealer && !entry->broken) {
    try {
      std::string sealed;
      // An empty message tagged as final ends the stream, 21 bytes in the file. It has to come
      // before the sync so that both reach the disk together.
      entry->sealer->Seal({}, true, sealed);
      error = Append(*entry, sealed);
      if (error == 0) error = real_.Sync(entry->real);
    } catch (const std::bad_alloc&) {
      error = ENOMEM;
    }
  }
  // After a rewrite two real files are open, the current one and the one first opened under
  // `file`; both are closed here.
  if (entry->real != file) real_.Close(entry->real);
  const int close_error = real_.Close(file);
  // A failure to write or sync the end outranks one from the close itself.
  return error != 0 ? error : close_error;
}

// True just for an entry opened for reading, as OpenEntry refuses to open a damaged one for
// writing.
bool SealedFileSystem::Damaged(FileHandle file) const {
  const auto found = entries_.find(file);
  return found != entries_.end() && found->second->damaged;
}

}  // namespace qy::seal
