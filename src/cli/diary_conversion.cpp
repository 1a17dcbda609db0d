/*
 * Converts a diary between plain and sealed entries so that a run cut off at any point can be
 * taken up again. Convert first puts a journal naming the direction on the disk, then the key file
 * if one is given, then rewrites each entry into a ".qyt" file that is synced and renamed over the
 * entry. The journal goes last, so while it exists the work counts as unfinished. ReadDiaryState
 * reads the key file and the journal to tell which stage a diary is in. Functions that return a
 * string give an empty one on success and otherwise the message to show.
 */
#include "cli/diary_conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "cli/diary_reading.h"
#include "cli/held_file.h"
#include "seal/key_file.h"
#include "seal/sealed_entry.h"
#include "store/entry_date.h"

namespace qy::cli {

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr std::string_view kEncryptLine = "encrypt\r\n";
constexpr std::string_view kDecryptLine = "decrypt\r\n";

std::string Told(std::string_view name, int code) {
  return std::string(name) + ": " + std::strerror(code);
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. A write that
// takes nothing without an error is reported as ENOSPC, which also keeps the loop from running
// forever. `offset` is left at the end of what was written, ready for the caller's next block.
int WriteAll(FileSystem& fs, FileHandle file, int64_t& offset, std::string_view bytes) {
  while (!bytes.empty()) {
    size_t taken = 0;
    if (int code = fs.Write(file, offset, bytes.data(), bytes.size(), taken)) return code;
    if (taken == 0) return ENOSPC;
    offset += static_cast<int64_t>(taken);
    bytes.remove_prefix(taken);
  }
  return 0;
}

// Reads a whole small file; `exists` false when there is none.
int ReadSmall(FileSystem& fs, std::string_view name, std::string& bytes, bool& exists) {
  bytes.clear();
  HeldFile file(fs);
  const int code = fs.Open(name, FileAccess::Read, false, file.opened());
  exists = code == 0;
  if (code == ENOENT) return 0;
  if (code != 0) return code;
  constexpr size_t kMostSmall = 4096;  // no key file or journal is this long
  // One byte more than the limit is asked for, to tell a full file from one too long: 4096 bytes
  // pass, while 4097 give EFBIG.
  if (int read = ReadUpTo(fs, file.get(), kMostSmall + 1, bytes)) return read;
  return bytes.size() > kMostSmall ? EFBIG : 0;
}

// The temporary file beside `name`, made empty, for writing its new form.
int OpenBeside(FileSystem& fs, std::string_view name, HeldFile& file) {
  const std::string temporary = std::string(name) + ".qyt";
  if (int code = fs.Open(temporary, FileAccess::ReadWrite, true, file.opened())) return code;
  return fs.Truncate(file.get(), 0);
}

// The sync comes before the rename, so the name does not pass to a file whose bytes have not
// reached the disk. Until the rename, the old file stands whole.
int Replace(FileSystem& fs, HeldFile& file, std::string_view name) {
  if (int code = fs.Sync(file.get())) return code;
  return fs.Rename(file.get(), name);
}

// A missing file counts as removed, which lets the cleanup steps be repeated after a cut-off run.
int RemoveFile(FileSystem& fs, std::string_view name) {
  HeldFile file(fs);
  const int code = fs.Open(name, FileAccess::Read, false, file.opened());
  if (code == ENOENT) return 0;
  if (code != 0) return code;
  return fs.Remove(file.get());
}

// The first bytes of a file: enough for a stream's start and its first message.
int ReadStart(FileSystem& fs, FileHandle file, std::string& start) {
  return ReadUpTo(
      fs, file,
      seal::kStreamStartBytes + seal::kLengthBytes + seal::kMaxMessageText + seal::kSealOverhead,
      start);
}

// Feeds the whole file to `each`, block by block.
int ForEachBlock(FileSystem& fs, FileHandle file,
                 const std::function<int(std::string_view)>& each) {
  // A short read is not taken for the end; only a read of zero bytes is. A nonzero code from
  // `each` stops the loop and is returned as if the read had failed.
  std::string block(kBlock, '\0');
  int64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (int code = fs.Read(file, offset, block.data(), block.size(), got)) return code;
    if (got == 0) return 0;
    offset += static_cast<int64_t>(got);
    if (int code = each(std::string_view(block.data(), got))) return code;
  }
}

// Seals the plain entry open as `source` into the file beside it, and puts that in
// its place.
std::string SealEntry(FileSystem& fs, const seal::Secret& key, const std::string& date,
                      FileHandle source) {
  HeldFile sealed(fs);
  if (int code = OpenBeside(fs, date, sealed)) return Told(date + ".qyt", code);
  seal::EntrySealer sealer(key, date);
  int64_t offset = 0;
  std::string out;
  // `out` is emptied for each block and `offset` carries over, so the sealed pieces follow one
  // another in the file, with only one block's worth in memory.
  int code = ForEachBlock(fs, source, [&](std::string_view block) {
    out.clear();
    sealer.Seal(block, false, out);
    return WriteAll(fs, sealed.get(), offset, out);
  });
  if (code == 0) {
    out.clear();
    sealer.Seal("", true, out);  // every stream has a message, and the visit ended
    code = WriteAll(fs, sealed.get(), offset, out);
  }
  if (code == 0) code = Replace(fs, sealed, date);
  return code == 0 ? "" : Told(date, code);
}

// Opens the sealed entry open as `source` into the file beside it, and puts that in
// its place. The text a torn last write-out held is left out (told in `torn`).
std::string OpenEntry(FileSystem& fs, const seal::Secret& key, const std::string& date,
                      FileHandle source, bool& torn) {
  HeldFile plain(fs);
  if (int code = OpenBeside(fs, date, plain)) return Told(date + ".qyt", code);
  int64_t offset = 0;
  // The unsealer's callback cannot return an error, so the first failed write is kept here. Later
  // text is then dropped, and the block loop stops with that code.
  int written = 0;
  seal::EntryUnsealer unsealer(key, date, [&](std::string_view text) {
    if (written == 0) written = WriteAll(fs, plain.get(), offset, text);
  });
  int code = ForEachBlock(fs, source, [&](std::string_view block) {
    unsealer.Feed(block);
    return written;
  });
  const seal::EntryEnd end = unsealer.Finish();
  // Returning before Replace keeps the sealed entry under its name. The unfinished file beside it
  // is emptied when a later run opens it again.
  if (code == 0 && end == seal::EntryEnd::Damaged) {
    return date + ": damaged; it is left sealed";
  }
  torn = end == seal::EntryEnd::Torn;
  if (code == 0) code = Replace(fs, plain, date);
  return code == 0 ? "" : Told(date, code);
}

}  // namespace

DiaryState ReadDiaryState(FileSystem& fs) {
  DiaryState state;
  bool exists = false;
  if (int code = ReadSmall(fs, seal::kKeyFileName, state.key_file, exists)) {
    state.problem = Told(seal::kKeyFileName, code);
    return state;
  }
  // The presence of the key file alone decides this; its content is not examined here. `exists` is
  // then reused for the journal.
  state.encrypted = exists;
  std::string journal;
  if (int code = ReadSmall(fs, kJournalName, journal, exists)) {
    state.problem = Told(kJournalName, code);
    return state;
  }
  if (!exists) return state;
  if (journal == kEncryptLine) {
    state.cut_off = Conversion::Encrypt;
  } else if (journal == kDecryptLine) {
    state.cut_off = Conversion::Decrypt;
  } else if (kEncryptLine.starts_with(journal) || kDecryptLine.starts_with(journal)) {
    state.journal_torn = true;  // cut off while the journal was written: nothing else was
  } else {
    state.problem = std::string(kJournalName) + ": not a journal this program wrote";
  }
  return state;
}

// The content goes to the file beside `name` first, so a failure on the way leaves the previous
// file as it was.
std::string WriteWholeFile(FileSystem& fs, std::string_view name, std::string_view bytes) {
  HeldFile file(fs);
  int64_t offset = 0;
  int code = OpenBeside(fs, name, file);
  if (code == 0) code = WriteAll(fs, file.get(), offset, bytes);
  if (code == 0) code = Replace(fs, file, name);
  return code == 0 ? "" : Told(name, code);
}

// Index dates come first in index order, without repeats, then entry files the index does not
// list, sorted by name. With 07-05-24, 07-04-24, 07-05-24 in the index and 07-03-24 also in the
// folder, the result is 07-05-24, 07-04-24, 07-03-24. A listed date may have no file, so callers
// must accept ENOENT.
std::string DiaryEntries(FileSystem& fs, std::vector<std::string>& dates) {
  dates.clear();
  std::set<std::string> seen;
  const std::string error = ForEachListedDate(fs, [&](std::string date) {
    if (!date.empty() && seen.insert(date).second) dates.push_back(std::move(date));
  });
  if (!error.empty()) return std::string("qydates.lst: ") + error;
  std::vector<std::string> names;
  if (int code = fs.ListNames(names)) return Told(".", code);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    if (IsUsableEntryDate(name) && seen.insert(name).second) dates.push_back(std::move(name));
  }
  return "";
}

// Reads every entry through the unsealer and throws the text away, so nothing is written. Only a
// damaged end fails the check; a torn one passes, as OpenEntry accepts it too.
std::string CheckEntriesOpen(FileSystem& fs, const seal::Secret& key,
                             const std::vector<std::string>& dates) {
  for (const std::string& date : dates) {
    HeldFile file(fs);
    const int code = fs.Open(date, FileAccess::Read, false, file.opened());
    if (code == ENOENT) continue;
    if (code != 0) return Told(date, code);
    seal::EntryUnsealer unsealer(key, date, [](std::string_view) {});
    if (int read = ForEachBlock(fs, file.get(), [&](std::string_view block) {
          unsealer.Feed(block);
          return 0;
        })) {
      return Told(date, read);
    }
    if (unsealer.Finish() == seal::EntryEnd::Damaged) {
      return date + ": damaged from byte " + std::to_string(unsealer.DamagedAt());
    }
  }
  return "";
}

std::string Convert(FileSystem& fs, Conversion direction, const seal::Secret& key,
                    std::optional<std::string_view> key_file, ConversionReport& report) {
  const bool encrypt = direction == Conversion::Encrypt;
  std::vector<std::string> dates;
  if (std::string error = DiaryEntries(fs, dates); !error.empty()) return error;
  const DiaryState state = ReadDiaryState(fs);
  if (!state.problem.empty()) return state.problem;
  // A journal already in place is kept as it is. Its direction is not compared with `direction`,
  // so a caller that resumes a run must pass the one the journal names.
  if (!state.cut_off) {
    // Written in place: a journal cut off while it is written is told by its length.
    HeldFile journal(fs);
    int64_t offset = 0;
    int code = fs.Open(kJournalName, FileAccess::ReadWrite, true, journal.opened());
    if (code == 0) code = fs.Truncate(journal.get(), 0);
    if (code == 0)
      code = WriteAll(fs, journal.get(), offset, encrypt ? kEncryptLine : kDecryptLine);
    // Both the journal's bytes and its name must be on the disk before the first change, or a
    // cut-off run could leave mixed entries with nothing to tell of it.
    if (code == 0) code = fs.Sync(journal.get());
    if (code == 0) code = fs.SyncDirectory(journal.get());
    if (code != 0) return Told(kJournalName, code);
  }
  // The key file is in place before the first entry is sealed, so no sealed entry exists without
  // it.
  if (key_file) {
    if (std::string error = WriteWholeFile(fs, seal::kKeyFileName, *key_file); !error.empty()) {
      return error;
    }
  }
  std::string start;
  for (const std::string& date : dates) {
    HeldFile file(fs);
    const int code = fs.Open(date, FileAccess::Read, false, file.opened());
    if (code == ENOENT) continue;  // listed, but never written
    if (code != 0) return Told(date, code);
    if (int read = ReadStart(fs, file.get(), start)) return Told(date, read);
    const bool sealed = seal::OpensAsSealed(key, date, start);
    // Already in the wanted form: sealed when encrypting, or plain when decrypting. This is how a
    // resumed run skips what the earlier one finished: if 3 of 10 entries were done, `already`
    // ends at 3 and `converted` at 7.
    if (sealed == encrypt) {
      ++report.already;
      continue;
    }
    bool torn = false;
    std::string error =
        encrypt ? SealEntry(fs, key, date, file.get()) : OpenEntry(fs, key, date, file.get(), torn);
    if (!error.empty()) return error;
    if (torn) report.torn.push_back(date);
    ++report.converted;
  }
  // What a run cut off between writing a file beside its entry and the rename left.
  for (const std::string& date : dates) {
    if (int code = RemoveFile(fs, date + ".qyt")) return Told(date + ".qyt", code);
  }
  // The key file has to outlast the last sealed entry, so it goes only after the loop has opened
  // them all.
  if (!encrypt) {
    if (int code = RemoveFile(fs, seal::kKeyFileName)) return Told(seal::kKeyFileName, code);
  }
  return DropJournal(fs);
}

// The file left beside the key file is removed before the journal, so if that removal fails the
// journal still marks the conversion as unfinished.
std::string DropJournal(FileSystem& fs) {
  const std::string beside = std::string(seal::kKeyFileName) + ".qyt";
  if (int code = RemoveFile(fs, beside)) return Told(beside, code);
  if (int code = RemoveFile(fs, kJournalName)) return Told(kJournalName, code);
  return "";
}

}  // namespace qy::cli
