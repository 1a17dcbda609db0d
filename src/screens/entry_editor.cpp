// The writer: settles the date, looks it up in the date index, adds a new date to the
// index, then echoes every key the moment it is typed and stores it, until Esc saves.
//
// Every failure but an index that cannot be opened (the date is then new) ends the
// visit on a message screen that names it, and the main menu follows. When a block of typed text cannot
// be written while typing, the channel keeps the bytes and typing goes on: a notice on
// row 25 says so, and Esc tries to write them again. Bytes that still cannot be stored
// when the visit ends go to the rescue file, and the message screen says where.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/furniture.h"
#include "console/key_path.h"
#include "console/keys.h"
#include "console/look.h"
#include "console/rescue.h"
#include "screens/screens.h"
#include "screens/write_schedule.h"
#include "store/date_index.h"
#include "store/entry_file.h"

namespace qy {

namespace {

constexpr int kTextTop = 1;
constexpr int kTextBottom = 21;
constexpr int kStandingBottom = 24;
constexpr int kNoticeRow = 25;

constexpr int kMessageWidth = 76;  // inside the frame, a column of room on each side
constexpr int kFirstNoteRow = 15;
constexpr int kLastNoteRow = 22;

// A path as the screen can show it: its UTF-8 characters as their code page 437 codes,
// ? for one that has none.
std::string ScreenText(std::string_view utf8) {
  std::string shown;
  for (size_t pos = 0; pos < utf8.size();) {
    const std::optional<char32_t> glyph = NextCodePoint(utf8, pos);
    const std::optional<uint8_t> code = glyph ? CodeOf(*glyph) : std::nullopt;
    shown.push_back(code && *code >= 32 ? static_cast<char>(*code) : '?');
  }
  return shown;
}

// `text` in lines of at most kMessageWidth, each broken after the last of `breaks`
// that fits (a path after a /, so that no name is cut in two), or at the width where
// none does.
void AddWrapped(std::vector<std::string>& lines, const std::string& text, std::string_view breaks) {
  size_t at = 0;
  while (text.size() - at > kMessageWidth) {
    const size_t last = text.find_last_of(breaks, at + kMessageWidth - 1);
    const size_t cut = last == std::string::npos || last < at ? at + kMessageWidth : last + 1;
    lines.push_back(text.substr(at, cut - at));
    at = cut;
  }
  if (at < text.size()) lines.push_back(text.substr(at));
}

// What became of the typed bytes the entry file did not take, line by line.
std::vector<std::string> UnstoredLines(const Unstored& unstored) {
  std::vector<std::string> lines;
  const size_t count = unstored.bytes;
  if (count == 0) return lines;
  const std::string bytes = "The last " + TypedBytes(count);
  if (unstored.rescue_tried && unstored.rescue.saved) {
    lines.push_back(bytes + " could not be stored in the entry;");
    lines.push_back(count == 1 ? "it is saved in" : "they are saved in");
    AddWrapped(lines, ScreenText(unstored.rescue.path), "/");
    return lines;
  }
  lines.push_back(bytes + " could not be saved.");
  if (unstored.rescue_tried) {
    lines.push_back("No rescue file could be written:");
    AddWrapped(lines, ScreenText(unstored.rescue.reason), " /");
  }
  return lines;
}

// What a failure because another program holds the file means, line by line: the
// diary's files are held only by another diary writing them.
std::vector<std::string> HeldLines(const Failure& failure, const std::string& date) {
  const std::string& held = failure.HeldElsewhere();
  if (held.empty()) return {};
  if (held == date)
    return {"Another diary is writing this date now.", "Try again once it has saved."};
  return {"Another diary is adding a date to the index now.", "Try again in a moment."};
}

// The message screen of a visit that failed: the failure's text in the frame of hearts,
// what it means when another diary holds the file, what became of the typed bytes that
// could not be stored (when there are any), and a key back to the main menu.
void ShowWriterFailure(Diary& diary, const Failure& failure, const Unstored& unstored) {
  Console& console = diary.console;
  console.SetPrintRegion(kTextTop, kStandingBottom);
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  HeartFrame(console);
  console.MoveCursor(12, 33);
  console.PrintText(failure.Text(), Ending::NewLine);
  console.MoveCursor(13, 33);
  console.PrintText("Press a key....", Ending::NewLine);
  std::vector<std::string> lines = HeldLines(failure, diary.entry_date);
  for (std::string& line : UnstoredLines(unstored)) lines.push_back(std::move(line));
  int row = kFirstNoteRow;
  for (const std::string& line : lines) {
    if (row > kLastNoteRow) break;
    console.MoveCursor(row++, static_cast<int>((kColumns - line.size()) / 2) + 1);
    console.PrintText(line, Ending::NewLine);
  }
  console.SetUnderlineCursor();
  WaitKey(diary);
}

// Lets channel 1 go after a failure while typing: the typed bytes it still held go to
// the rescue file.
Unstored ReleaseEntry(Diary& diary) {
  return RescueUnwritten(diary.files, kDiaryChannel, diary.rescue, diary.entry_date);
}

// Shows `text` on row 25, below the text area and the title line, and puts the cursor
// back exactly where typing left it, the pending-wrap state included.
void ShowNotice(Console& console, const std::string& text) {
  const Screen& screen = console.screen();
  const int row = screen.Row();
  const int column = screen.Column();
  console.MoveCursor(kNoticeRow, 1);
  console.PrintText(text.substr(0, kColumns - 1), Ending::Stay);
  if (column != kPendingWrap) {
    console.MoveCursor(row, column);
    return;
  }
  // Column 81 cannot be named: print the glyph of column 80 over itself, which leaves
  // the cursor waiting after it as before.
  const int foreground = screen.Foreground();
  const int background = screen.Background();
  const Cell cell = screen.At(row, kColumns);
  console.MoveCursor(row, kColumns);
  console.SetColour(cell.foreground + (cell.blink ? 16 : 0), cell.background);
  console.PrintText(std::string(1, static_cast<char>(cell.code)), Ending::Stay);
  console.SetColour(foreground, background);
}

// What the disk refused, on the screen (out of the typing loop's way).
[[gnu::noinline, gnu::cold]] void ShowNotSaved(Console& console, const std::string& refused) {
  ShowNotice(console, refused + ": not saved yet. Keep typing; Esc tries again.");
}

// A key's bytes the disk did not take as a block: they stay held on the channel, the
// notice says so, and nothing more is written out while typing. Called while the
// failure is handled; any other failure goes on.
[[gnu::noinline, gnu::cold]] size_t KeepRefused(Files& files, const Failure& failure,
                                                Console& console, WriteSchedule& schedule) {
  if (!files.IsOpen(kDiaryChannel) || !files.Stalled(kDiaryChannel)) throw;
  schedule.Refused();
  ShowNotSaved(console, failure.Text());
  return files.Unwritten(kDiaryChannel);
}

// Writes one key's bytes to the entry and answers the bytes the channel then holds.
// Inline in the typing loop, whose code is laid out on the path of a typed key.
[[gnu::always_inline]] inline size_t Store(Files& files, std::string_view bytes, Console& console,
                                           WriteSchedule& schedule) {
  try {
    return files.WriteText(kDiaryChannel, bytes, Ending::Stay);
  } catch (const Failure& failure) {
    return KeepRefused(files, failure, console, schedule);
  }
}

// Writes out what the entry channel holds (and syncs it, after a pause). A block the
// disk does not take stays held; the answer is then the failure's text for the notice.
[[gnu::noinline]] std::optional<std::string> WriteHeld(Files& files, bool sync) {
  try {
    if (sync) {
      files.Sync(kDiaryChannel);
    } else {
      files.Flush(kDiaryChannel);
    }
    return std::nullopt;
  } catch (const Failure& failure) {
    if (files.IsOpen(kDiaryChannel)) return failure.Text();
    throw;
  }
}

// Looks the date up, adds a new one to the index and opens its entry file, telling on
// the screen which it is. A failure is thrown; nothing has been typed yet.
void OpenEntry(Diary& diary, const std::string& date) {
  Console& console = diary.console;
  const auto told = [&](DateLookup lookup) {
    if (lookup == DateLookup::New) {
      console.MoveCursor(18, 36);
      console.PrintText("New File .", Ending::NewLine);
    } else {
      console.MoveCursor(18, 18);
      console.PrintText("Existing file ... appending text to end of file.", Ending::NewLine);
      PauseLoop(console, 2500);
    }
  };
  if (OpenEntryForVisit(diary.files, date, told) == DateLookup::New) PauseLoop(console, 2500);
}

// The typing screen: the prompt, the title line, and the text area to type in.
[[gnu::noinline]] void ShowTypingScreen(Console& console) {
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  console.MoveCursor(22, 23);
  console.PrintText("Enter Text Now ... Press <esc> To Save.", Ending::NewLine);
  TitleLine(console);
  console.SetPrintRegion(kTextTop, kTextBottom);
  console.MoveCursor(5, 1);
}

// The entry's channel while typing, with its write schedule: stores the keys the typing
// loop takes and does the write-outs the schedule asks for. While a bell (or another of
// the console's own waits) keeps the loop from its keys, the console's wait serves it:
// the keys queued meanwhile are stored at once, in order, up to an Esc (they are echoed
// when the loop takes them), and the schedule's write-outs come on time. So a key that
// has been read is in the channel within a bell, and the channel's bytes reach the file
// on the schedule's time whatever rings.
class EntryKeeper final : public WaitDuty {
 public:
  EntryKeeper(Console& console, Files& files)
      : schedule(files.Unwritten(kDiaryChannel)), console_(console), files_(files) {
    console.SetWaitDuty(this);
  }
  ~EntryKeeper() { console_.SetWaitDuty(nullptr); }
  EntryKeeper(const EntryKeeper&) = delete;
  EntryKeeper& operator=(const EntryKeeper&) = delete;

  WriteSchedule schedule;

  // The loop took the oldest queued key: whether it was stored already (behind a bell),
  // its time told to the schedule then. Otherwise it is a key that comes now.
  bool TakenKeyStored() {
    if (ahead_ == 0) [[likely]] {
      schedule.KeyTaken();
      return false;
    }
    --ahead_;
    return true;
  }
  // The loop echoes `bytes` and then stores them; a bell in the echo stores them first,
  // before any key queued behind them. A copy: the program may end in the echo, after
  // the loop's own key is gone.
  void Echoing(std::string_view bytes) { echoing_ = KeyCode(bytes); }
  // The echo is shown: its bytes are stored, unless a bell in it stored them already.
  [[gnu::always_inline]] void StoreEchoed() {
    if (echoing_.Empty()) return;
    Store(echoing_.View());
    echoing_ = {};
  }
  // Writes out what the channel holds, and syncs it, as `step` says. A refused write-out
  // is told on row 25 and ends the write-outs while typing; Esc tries again.
  void WriteOut(WriteSchedule::Step step) {
    if (const auto refused = WriteHeld(files_, step.kind == WriteSchedule::Step::kSync)) {
      schedule.Refused();
      ShowNotSaved(console_, *refused);
    }
    schedule.Written(step, files_.Unwritten(kDiaryChannel));
  }
  // The program ends while typing: every key read and not stored yet is stored, for the
  // end to write out (or rescue). A failure here gives way to what ended the program.
  [[gnu::noinline, gnu::cold]] void StoreEveryKeyRead() noexcept {
    try {
      StoreQueued();
    } catch (...) {
    }
  }

  int64_t Serve(int64_t now) override {
    StoreQueued();
    if (schedule.TimeDue()) schedule.KeysCameAt(now);
    for (;;) {
      const WriteSchedule::Step step = schedule.At(now);
      if (step.kind == WriteSchedule::Step::kSleep) return -1;
      if (step.kind == WriteSchedule::Step::kWait) return now + step.ms;
      WriteOut(step);
    }
  }

 private:
  [[gnu::always_inline]] void Store(std::string_view bytes) {
    schedule.Stored(qy::Store(files_, bytes, console_, schedule));
  }
  // The key being echoed, then the queued keys not stored yet, up to an Esc: what
  // follows an Esc is not the entry's. A Ctrl-Z is not stored (the loop rings for it).
  [[gnu::noinline]] void StoreQueued() {
    StoreEchoed();
    for (; !ended_ && ahead_ < console_.QueuedKeys(); ++ahead_) {
      const KeyCode code = console_.QueuedKey(ahead_);
      const std::string_view key = code.View();
      if (key.size() == 1 && key[0] == keys::kEsc) {
        ended_ = true;
        break;
      }
      schedule.KeyTaken();
      if (key.size() == 1 && key[0] == keys::kCtrlZ) continue;
      const bool back = key.size() == 1 && key[0] == keys::kBackspace;
      Store(back ? std::string_view(&kBackByte, 1) : key);
    }
  }

  Console& console_;
  Files& files_;
  KeyCode echoing_;     // a taken key's bytes, echoed before they are stored
  size_t ahead_ = 0;    // the oldest queued keys already stored
  bool ended_ = false;  // an Esc is queued: nothing behind it is stored
};

// The typing: echoes every key the moment it is typed and stores it, writes out what
// the channel holds when the write schedule says so, until Esc; then closes the entry
// file, which writes out every byte still held, or fails (the failure is thrown). When
// the program must end meanwhile (a hang-up, a terminate signal), every key read is
// stored first, for the end to write out. Its own code is on the typing path; the
// screen before it and the rare turns are out of the way.
[[gnu::noinline]] QY_KEY_PATH(QY_PLACE_WRITER) void TypeEntry(Diary& diary) {
  Console& console = diary.console;
  Files& files = diary.files;
  ShowTypingScreen(console);

  Clock& clock = console.clock();
  EntryKeeper keeper(console, files);
  WriteSchedule& schedule = keeper.schedule;
  try {
    for (;;) {
      console.SetCursor(1, 0, 7);
      // Keys taken together (a paste) are one moment: the time is read once they are
      // all shown.
      if (schedule.TimeDue() && console.QueuedKeys() == 0) schedule.KeysCameAt(clock.NowMs());
      // Only the queue is looked at here: the wait itself shows the echo and takes the
      // next key, one sleep in the OS a key.
      while (console.QueuedKeys() == 0) {
        const WriteSchedule::Step step = schedule.Next([&] { return clock.NowMs(); });
        if (step.kind == WriteSchedule::Step::kSleep) {
          console.AwaitKey();
          break;
        }
        if (step.kind == WriteSchedule::Step::kWait) {
          console.AwaitKey(step.ms);
          continue;  // a key, or look again at the time
        }
        keeper.WriteOut(step);
      }
      const KeyCode code = console.TakeKey();
      const std::string_view key = code.View();
      const bool stored = keeper.TakenKeyStored();
      if (key.size() == 1 && key[0] == keys::kEsc) break;
      if (key.size() == 1 && key[0] == keys::kCtrlZ) {
        // An end mark in an entry would hide the text typed behind it.
        console.Beep();
        continue;
      }
      const bool back = key.size() == 1 && key[0] == keys::kBackspace;
      const std::string_view bytes = back ? std::string_view(&kBackByte, 1) : key;
      // The echo goes out first, then the key is stored, then the clock is read: after
      // the sleep between keys each of them costs more than it does warm.
      if (!stored) keeper.Echoing(bytes);
      console.PrintText(bytes, Ending::Stay);
      if (back) {
        console.PrintText(" ", Ending::Stay);
        console.PrintText(bytes, Ending::Stay);
      }
      if (console.QueuedKeys() == 0) console.Show();
      keeper.StoreEchoed();
    }
  } catch (const ProgramEnd&) {
    keeper.StoreEveryKeyRead();
    throw;
  }

  console.ClearScreen();
  console.SetUnderlineCursor();
  files.CloseFile(kDiaryChannel);  // writes out every byte still held, or fails
}

// The end of a visit whose every byte reached the entry file.
void ShowSaved(Diary& diary) {
  Console& console = diary.console;
  console.SetPrintRegion(kTextTop, kStandingBottom);
  console.ClearScreen();
  HeartFrame(console);
  console.MoveCursor(12, 33);
  console.PrintText("File saved.", Ending::NewLine);
  console.MoveCursor(13, 33);
  console.PrintText("Press a key....", Ending::NewLine);
  console.SetUnderlineCursor();
  WaitKey(diary);
}

}  // namespace

void EntryEditor(Diary& diary) {
  diary.Enter("EntryEditor");
  diary.console.ClearScreen();
  DateConfirm(diary);
  const std::string date = diary.entry_date;
  try {
    OpenEntry(diary, date);
  } catch (const Failure& failure) {
    diary.files.Discard(kDiaryChannel);  // nothing has been typed yet
    ShowWriterFailure(diary, failure, Unstored{});
    return;
  }
  try {
    TypeEntry(diary);
  } catch (const Failure& failure) {
    const Unstored unstored = ReleaseEntry(diary);
    ShowWriterFailure(diary, failure, unstored);
    return;
  }
  ShowSaved(diary);
}

}  // namespace qy
