#include "cli/diary_reading.h"

#include <errno.h>
#include <string.h>

#include "console/failure.h"
#include "console/files.h"
#include "store/date_index.h"

namespace qy::cli {

std::string ForEachListedDate(FileSystem& fs, const std::function<void(std::string)>& each) {
  Files files(fs);
  try {
    OpenDateIndex(files);
  } catch (const Failure& failure) {
    if (failure.Text() == "File not found") return "";  // no entry written yet
    return failure.Text();
  }
  try {
    while (std::optional<std::string> date = NextDate(files)) each(std::move(*date));
  } catch (const Failure& failure) {
    return failure.Text();
  }
  files.CloseFile(kDiaryChannel);
  return "";
}

int EntryFiles::Open(std::string_view date, FileHandle& handle, std::string& error,
                     bool& missing) {
  missing = false;
  try {
    Files::CheckName(date);
  } catch (const Failure&) {
    error = "not a name an entry file can have";
    missing = true;
    return EINVAL;
  }
  OpenedFile opened;
  if (const int code = fs_.Open(date, FileAccess::Read, false, opened)) {
    missing = code == ENOENT;
    error = missing ? "no entry file" : strerror(code);
    return code;
  }
  handle = opened.handle;
  return 0;
}

std::string EntryFiles::Check(std::string_view date, bool& missing) {
  FileHandle handle = -1;
  std::string error;
  if (Open(date, handle, error, missing) != 0) return error;
  fs_.Close(handle);
  return "";
}

EntryFiles::Outcome EntryFiles::Replay(std::string_view date, LineSink& sink) {
  Outcome outcome;
  FileHandle handle = -1;
  if (Open(date, handle, outcome.error, outcome.missing) != 0) return outcome;
  outcome.opened = true;
  // The handle goes back on every way out, also when the sink's reader went away.
  struct Closer {
    FileSystem& fs;
    FileHandle handle;
    ~Closer() { fs.Close(handle); }
  } closer{fs_, handle};

  buffer_.resize(kBlock);
  EntryReplay replay(sink);
  for (;;) {
    size_t got = 0;
    if (const int code = fs_.Read(handle, outcome.size, buffer_.data(), buffer_.size(), got)) {
      outcome.error = strerror(code);
      break;
    }
    if (got == 0) break;
    replay.Feed(std::string_view(buffer_.data(), got));
    outcome.size += static_cast<int64_t>(got);
  }
  replay.Finish();
  return outcome;
}

}  // namespace qy::cli
