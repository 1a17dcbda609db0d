// write: the standard input added to the entry of a date (today's by default), as a
// writing visit adds what is typed: the same way into the entry (a new date gets its
// index line while the index is held, never a second one; the entry held against
// other diaries for as long as the command writes), each line stored as it comes and
// ended with Enter, and the whole synced to the disk before the command ends. Bytes the
// entry does not take go to the rescue file, as the diary's do. Nothing is written on
// standard output.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/typed_text.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/rescue.h"
#include "platform/rescue_file.h"
#include "store/channels.h"
#include "store/entry_date.h"
#include "store/entry_file.h"

namespace qy::cli {

namespace {

constexpr size_t kPiece = 64 * 1024;

// Bytes the entry could not take, after a failure: to the rescue file, and said so.
std::string Rescued(Files& files, const std::string& date) {
  const std::unique_ptr<RescueFile> rescue = RescueFile::ForUser();
  const Unstored unstored = RescueUnwritten(files, kDiaryChannel, rescue.get(), date);
  if (unstored.bytes == 0) return "";
  const std::string bytes = "; " + TypedBytes(unstored.bytes) + " not stored";
  if (unstored.rescue_tried && unstored.rescue.saved) {
    return bytes + " are saved in " + unstored.rescue.path;
  }
  return bytes + " could not be saved: " +
         (unstored.rescue_tried ? unstored.rescue.reason : "no rescue file");
}

}  // namespace

int WriteCommand(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{nullptr, 0, nullptr, 0}};
  Options options(arguments);
  if (const int letter = options.Next(":", kLong); letter != -1) {
    return command.UsageError(Problem(letter, options));
  }
  const std::vector<std::string> rest = options.Rest();
  if (rest.size() > 1) return command.UsageError("unexpected argument '" + rest[1] + "'");
  CommandContext& c = command.c();
  std::string date;
  if (rest.empty()) {
    if (c.clock == nullptr) return command.UsageError("a DATE is needed");
    date = TodayEntryDate(*c.clock);
  } else {
    std::string problem;
    const std::optional<std::string> typed = command.DateArgument(rest[0], problem);
    if (!typed) return command.UsageError(problem);
    date = *typed;
  }
  if (!IsUsableEntryDate(date)) {
    return command.UsageError("'" + rest[0] + "' cannot name an entry file");
  }
  const std::string shown = command.Shown(date);

  Files files(c.direct != nullptr ? *c.direct : c.fs);
  try {
    OpenEntryForVisit(files, date);
  } catch (const Failure& failure) {
    files.Discard(kDiaryChannel);
    // Only another diary's hold on the entry makes opening it for writing say so.
    if (failure.Text() == "Permission denied") {
      command.Trouble(shown + ": the entry is being written by another diary; nothing was stored");
    } else {
      command.Trouble(shown + ": " + failure.Text() + "; nothing was stored");
    }
    return 1;
  }

  TypedText typed(c.locale);
  std::string stored;
  std::vector<char> piece(kPiece);
  try {
    for (bool last = false; !last;) {
      const ssize_t got = read(c.in, piece.data(), piece.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int error = errno;
        files.Sync(kDiaryChannel);
        files.CloseFile(kDiaryChannel);
        command.Trouble(std::string("reading the standard input: ") + strerror(error) +
                        "; what was read before is stored");
        return 1;
      }
      last = got == 0;
      stored.clear();
      typed.Add(std::string_view(piece.data(), static_cast<size_t>(got)), last, stored);
      // Each line reaches the file as it comes (a terminal gives a line a read).
      files.WriteText(kDiaryChannel, stored, Ending::Stay);
      files.Flush(kDiaryChannel);
    }
    files.Sync(kDiaryChannel);
    files.CloseFile(kDiaryChannel);
  } catch (const Failure& failure) {
    command.Trouble(shown + ": " + failure.Text() + Rescued(files, date));
    return 1;
  }
  if (typed.left_out() > 0) {
    const size_t n = typed.left_out();
    command.Complain(std::to_string(n) + (n == 1 ? " character has" : " characters have") +
                     " no form the diary can store and " + (n == 1 ? "was" : "were") + " left out");
  }
  return 0;
}

}  // namespace qy::cli
