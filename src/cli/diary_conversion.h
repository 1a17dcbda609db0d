// Turning a plain diary into an encrypted one and back, and changing the passphrase, so
// that a kill at any moment leaves every entry whole, in its old form or its new, and
// the next run finishes the work.
//
// The folder's state is told by two files: the key file (seal/key_file.h) makes a diary
// encrypted; the journal qyconv.jnl ("encrypt" or "decrypt" and a line end) says that
// a conversion has begun and not ended. Every file is written whole beside the one it
// replaces (NAME.qyt), synced, and renamed over it (the rename and its folder synced),
// so no file is ever seen half written; only the journal is written in place (synced
// before anything else is done), and one cut off while it was written is told by its
// length. The order:
//
//   encrypt: journal; key file; each entry sealed; journal removed.
//   decrypt: (every entry checked to open first); journal; each entry opened; key
//            file removed; journal removed.
//
// An entry's form is told by whether it opens as sealed with the data key, so a
// conversion run again passes over the entries already done. A journal with no key
// file: an encrypt cut off before the key file was written (nothing of it happened:
// the journal is removed), or a decrypt cut off after every entry was done (the same).
// A journal beside a key file: the conversion is finished with the passphrase.
//
// The entries are those the index lists and every other file named as a date can be
// (store/entry_date.h): the writer appends to such a file too. The index stays plain.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"
#include "seal/secret.h"

namespace qy::cli {

inline constexpr std::string_view kJournalName = "qyconv.jnl";

enum class Conversion { Encrypt, Decrypt };

struct DiaryState {
  bool encrypted = false;             // a key file is there
  std::optional<Conversion> cut_off;  // a journal is there, naming this
  bool journal_torn = false;          // a journal cut off while it was written
  std::string problem;                // "" unless the state cannot be read
  std::string key_file;               // the key file's bytes, when there is one
};
DiaryState ReadDiaryState(FileSystem& fs);

// What a conversion did.
struct ConversionReport {
  int converted = 0;              // entries turned into the new form
  int already = 0;                // entries found in the new form already
  std::vector<std::string> torn;  // entries whose torn last write-out was left out
};

// A small file written whole under `name`, replacing any: beside it, synced, renamed.
// Answers "" or what went wrong.
std::string WriteWholeFile(FileSystem& fs, std::string_view name, std::string_view bytes);

// The entries of the diary: the dates the index lists and the names of other files that
// can be entries, each once. Answers "" or what went wrong.
std::string DiaryEntries(FileSystem& fs, std::vector<std::string>& dates);

// Every entry of an encrypted diary opens whole (or torn at its end) with `key`: ""
// or the first that does not, told for the user.
std::string CheckEntriesOpen(FileSystem& fs, const seal::Secret& key,
                             const std::vector<std::string>& dates);

// Runs (or finishes) a conversion. For a new encrypt `key_file` is the new key file's
// bytes (none when finishing one). Answers "" or what went wrong; the journal then
// stays, and the next run finishes.
std::string Convert(FileSystem& fs, Conversion direction, const seal::Secret& key,
                    std::optional<std::string_view> key_file, ConversionReport& report);

// The journal removed, and a key file left beside its place: for a journal found with
// no key file, or torn (nothing is left to do).
std::string DropJournal(FileSystem& fs);

}  // namespace qy::cli
