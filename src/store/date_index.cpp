#include "store/date_index.h"

namespace qy {

namespace {

// The append reads the index through this channel while it holds it on kIndexChannel.
constexpr int kScanChannel = 3;

// Closes an input channel on every way out of a scope.
class ClosingChannel {
 public:
  ClosingChannel(Files& files, int channel) : files_(files), channel_(channel) {}
  ~ClosingChannel() { files_.Discard(channel_); }
  ClosingChannel(const ClosingChannel&) = delete;
  ClosingChannel& operator=(const ClosingChannel&) = delete;

 private:
  Files& files_;
  int channel_;
};

// The next field, reading on behind every byte 26; none at the physical end.
std::optional<std::string> NextField(Files& files, int channel) {
  for (;;) {
    if (files.AtEnd(channel)) {
      if (files.PassEndMark(channel)) continue;
      return std::nullopt;
    }
    try {
      return files.ReadField(channel, LineFeed::EndsLine);
    } catch (const InputPastEnd&) {
      // Only spaces remained before this stretch of the index ends.
    }
  }
}

// What has to be written before a new line so that it begins a field of its own.
std::string_view Closing(FieldTail tail) {
  switch (tail) {
    case FieldTail::Fresh:
      return "";
    case FieldTail::OpenUnquoted:
      return "\r\n";
    case FieldTail::OpenAfterLineFeed:
      // A 13 directly after a left-out 10 would be left out too; after a space (which
      // the field's trailing spaces lose) it ends the field.
      return " \r\n";
    case FieldTail::OpenQuoted:
      return "\"\r\n";
  }
  return "";
}

}  // namespace

std::string IndexField(std::string_view date) {
  if (!date.empty() && (date.front() == ' ' || date.back() == ' ')) {
    std::string quoted;
    quoted.reserve(date.size() + 2);
    quoted.push_back('"');
    quoted.append(date);
    quoted.push_back('"');
    return quoted;
  }
  return std::string(date);
}

DateLookup LookUpDate(Files& files, ErrorRoutes& routes, std::string_view date) {
  files.CloseFile(kDiaryChannel);
  // The writer's route: a lookup that cannot open the index counts the date as new.
  routes.Install([](const Failure&) {});
  if (routes.Guard([&] { files.OpenFile(FileMode::Input, kDiaryChannel, kDateIndexName); })) {
    return DateLookup::New;
  }
  ClosingChannel closing(files, kDiaryChannel);
  while (const auto field = NextField(files, kDiaryChannel)) {
    if (*field == date) return DateLookup::Listed;
  }
  return DateLookup::New;
}

DateAppend AppendDate(Files& files, std::string_view date,
                      const std::function<void()>& while_held) {
  Files::CheckName(date);  // a date that cannot name a file never reaches the index
  files.CloseFile(kDiaryChannel);
  files.CloseFile(kIndexChannel);
  files.CloseFile(kScanChannel);
  files.OpenFile(FileMode::Append, kIndexChannel, kDateIndexName);

  bool listed = false;
  std::optional<FieldTail> tail_at_write;
  try {
    files.KeepTextBehindEndMark(kIndexChannel);
    const int64_t write_at = files.Position(kIndexChannel);
    // Read it all again while holding it: for the date, and for how the content stands
    // where the new line will land.
    files.OpenFile(FileMode::Input, kScanChannel, kDateIndexName);
    ClosingChannel closing(files, kScanChannel);
    FieldTail tail = FieldTail::Fresh;
    while (!listed) {
      if (files.AtEnd(kScanChannel)) {
        if (files.Position(kScanChannel) == write_at) tail_at_write = tail;
        if (!files.PassEndMark(kScanChannel)) break;
        tail = FieldTail::Fresh;
        continue;
      }
      try {
        listed = files.ReadField(kScanChannel, LineFeed::EndsLine) == date;
        tail = files.LastFieldTail(kScanChannel);
      } catch (const InputPastEnd&) {
        tail = FieldTail::Fresh;
      }
    }
  } catch (...) {
    files.Discard(kIndexChannel);
    throw;
  }
  if (listed) {
    files.CloseFile(kIndexChannel);
    return DateAppend::AlreadyListed;
  }
  if (!tail_at_write) {
    // The content does not reach the write position: the file changed under us.
    files.Discard(kIndexChannel);
    throw Failure("Path/File access error");
  }

  try {
    files.WriteText(kIndexChannel, std::string(Closing(*tail_at_write)) + IndexField(date),
                    Ending::NewLine);
    files.Sync(kIndexChannel);  // the date is listed on the disk before its entry is made
    if (while_held) while_held();
  } catch (const Failure&) {
    // No half line, and no date without its entry: take back whatever part of the line
    // reached the file.
    if (files.IsOpen(kIndexChannel)) {
      try {
        files.Revert(kIndexChannel);
      } catch (const Failure&) {
      }
    }
    throw;
  }
  try {
    files.CloseFile(kIndexChannel);
  } catch (const Failure&) {
    // The line is on the disk already (synced), and the entry may be open by now.
    files.Discard(kIndexChannel);
  }
  return DateAppend::Appended;
}

void OpenDateIndex(Files& files) {
  files.CloseFile(kDiaryChannel);
  files.OpenFile(FileMode::Input, kDiaryChannel, kDateIndexName);
}

std::optional<std::string> NextDate(Files& files) { return NextField(files, kDiaryChannel); }

}  // namespace qy
