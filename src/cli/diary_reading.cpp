#include "cli/diary_reading.h"

#include <errno.h>
#include <string.h>

#include "console/failure.h"
#include "console/files.h"
#include "seal/sealed_entry.h"
#include "store/date_index.h"
#include "store/entry_file.h"

namespace qy::cli {

std::string Refusal(int code) {
  switch (code) {
    case kLinkLeadsOut:
      return "refused: a link leading out of the diary's folder";
    case kNotRegularFile:
      return "not a regular file";
    case EISDIR:
      return "a folder, not a file";
    default:
      return strerror(code);
  }
}

std::string ForEachListedDate(FileSystem& fs, const std::function<void(std::string)>& each,
                              const std::function<void(const std::string&)>& overlong) {
  // What keeps the index from being read, told as the commands tell it.
  OpenedFile index;
  if (const int code = fs.Open(kDateIndexName, FileAccess::Read, false, index)) {
    return code == ENOENT ? "" : Refusal(code);  // none: no entry written yet
  }
  fs.Close(index.handle);
  Files files(fs);
  try {
    OpenDateIndex(files);
  } catch (const Failure& failure) {
    if (failure.Text() == "File not found") return "";  // no entry written yet
    return failure.Text();
  }
  try {
    bool too_long = false;
    while (std::optional<std::string> date = NextDate(files, &too_long)) {
      if (!too_long) {
        each(std::move(*date));
      } else if (overlong) {
        overlong(*date);
      }
    }
  } catch (const Failure& failure) {
    return failure.Text();
  }
  files.CloseFile(kDiaryChannel);
  return "";
}

bool EntryFiles::Open(std::string_view date, Outcome& outcome) {
  Close();
  outcome = Outcome{};
  if (!Files::IsAllowedName(date) || date == "." || date == "..") {
    outcome.error = "not a name an entry file can have";
    return false;
  }
  OpenedFile opened;
  if (const int code = fs_.Open(date, FileAccess::Read, false, opened)) {
    outcome.missing = code == ENOENT;
    outcome.error = outcome.missing ? "no entry file" : Refusal(code);
    return false;
  }
  handle_ = opened.handle;
  date_ = date;
  return true;
}

void EntryFiles::Close() {
  // A handle of -1 means none is open, so closing twice does nothing.
  if (handle_ < 0) return;
  fs_.Close(handle_);
  handle_ = -1;
}

int EntryFiles::ReadStored(const std::function<void(std::string_view)>& each) {
  buffer_.resize(kBlock);
  if (data_key_ != nullptr) {
    // The bytes a plain diary would hold: the text of every message that opens.
    seal::EntryUnsealer unsealer(*data_key_, date_, each);
    for (int64_t at = 0;;) {
      size_t got = 0;
      if (const int code = fs_.Read(handle_, at, buffer_.data(), buffer_.size(), got)) return code;
      if (got == 0 || unsealer.Damaged()) return 0;
      unsealer.Feed(std::string_view(buffer_.data(), got));
      at += static_cast<int64_t>(got);
    }
  }
  for (int64_t at = 0;;) {
    size_t got = 0;
    if (const int code = fs_.Read(handle_, at, buffer_.data(), buffer_.size(), got)) return code;
    if (got == 0) return 0;
    each(std::string_view(buffer_.data(), got));
    at += static_cast<int64_t>(got);
  }
}

void EntryFiles::Replay(LineSink& sink, Outcome& outcome) {
  // The handle goes back on every way out, also when the sink's reader went away.
  struct Closer {
    EntryFiles& files;
    ~Closer() { files.Close(); }
  } closer{*this};
  buffer_.resize(kBlock);
  EntryReplay replay(sink);
  if (data_key_ != nullptr) {
    ReplaySealed(replay, outcome);
    replay.Finish();
    return;
  }
  // The 26s at the end of what has been read: text if more follows, the file's end mark
  // (as a DOS program leaves one) if nothing does.
  size_t marks = 0;
  for (;;) {
    size_t got = 0;
    if (const int code = fs_.Read(handle_, outcome.size, buffer_.data(), buffer_.size(), got)) {
      outcome.error = strerror(code);
      break;
    }
    outcome.size += static_cast<int64_t>(got);
    const std::string_view block(buffer_.data(), got);
    const size_t text = block.find_last_not_of(kEndMarkByte) + 1;  // npos + 1 is 0
    if (text > 0) {
      for (; marks > 0; --marks) replay.Feed(std::string_view(&kEndMarkByte, 1));
      replay.Feed(block.substr(0, text));
    }
    marks += got - text;
    // A regular file reads short only at its end.
    if (got < buffer_.size()) break;
  }
  replay.Finish();
}

void EntryFiles::ReplaySealed(EntryReplay& replay, Outcome& outcome) {
  seal::EntryUnsealer unsealer(*data_key_, date_, [&](std::string_view text) {
    outcome.size += static_cast<int64_t>(text.size());
    replay.Feed(text);
  });
  for (int64_t offset = 0;;) {
    size_t got = 0;
    if (const int code = fs_.Read(handle_, offset, buffer_.data(), buffer_.size(), got)) {
      outcome.error = strerror(code);
      return;
    }
    offset += static_cast<int64_t>(got);
    unsealer.Feed(std::string_view(buffer_.data(), got));
    if (got < buffer_.size() || unsealer.Damaged()) break;
  }
  const seal::EntryEnd end = unsealer.Finish();
  outcome.damaged = end == seal::EntryEnd::Damaged;
  outcome.torn = end == seal::EntryEnd::Torn;
}

}  // namespace qy::cli
