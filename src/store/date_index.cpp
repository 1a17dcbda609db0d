#include "store/date_index.h"

#include "store/entry_date.h"
#include "store/index_file.h"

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

DateLookup LookUpDate(Files& files, std::string_view date) {
  files.CloseFile(kDiaryChannel);
  // An index that cannot be opened lists no date.
  if (!files.TryOpenInput(kDiaryChannel, kDateIndexName)) return DateLookup::New;
  ClosingChannel closing(files, kDiaryChannel);
  IndexScan scan(files, kDiaryChannel);
  while (const auto field = scan.Next()) {
    if (*field == date && !scan.Overlong()) return DateLookup::Listed;
  }
  return DateLookup::New;
}

DateAppend AppendDate(Files& files, std::string_view date,
                      const std::function<void()>& while_held) {
  Files::CheckName(date);  // a date that cannot name a file never reaches the index
  files.CloseFile(kDiaryChannel);
  files.CloseFile(kIndexChannel);
  files.CloseFile(kScanChannel);
  HeldIndex index(files, kIndexChannel, kDateIndexName);

  // Read it all again while holding it: for the date, and for how the content stands
  // where the new line will land.
  bool listed = false;
  std::optional<FieldTail> tail_at_write;
  {
    files.OpenFile(FileMode::Input, kScanChannel, kDateIndexName);
    ClosingChannel closing(files, kScanChannel);
    IndexScan scan(files, kScanChannel, index.WriteAt());
    while (const auto field = scan.Next()) {
      if (*field == date && !scan.Overlong()) {
        listed = true;
        break;
      }
    }
    tail_at_write = scan.TailAtWatch();
  }
  if (listed) {
    index.Close();
    return DateAppend::AlreadyListed;
  }
  // The content does not reach the write position: the file changed under us.
  if (!tail_at_write) throw Failure("Path/File access error");

  try {
    index.AddLine(std::string(Closing(*tail_at_write)) + IndexField(date));
    // The date is listed on the disk before its entry is made.
    if (while_held) while_held();
  } catch (const Failure&) {
    // No half line, and no date without its entry.
    index.TakeBack();
    throw;
  }
  // The line is on the disk already (synced), and the entry may be open by now.
  index.CloseAfterLine();
  return DateAppend::Appended;
}

void OpenDateIndex(Files& files) {
  files.CloseFile(kDiaryChannel);
  files.OpenFile(FileMode::Input, kDiaryChannel, kDateIndexName);
}

std::optional<std::string> NextDate(Files& files, bool* overlong) {
  IndexScan scan(files, kDiaryChannel);
  std::optional<std::string> field = scan.Next();
  if (overlong != nullptr) *overlong = field && scan.Overlong();
  return field;
}

}  // namespace qy
