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

void AddWrapped(std::vector<std::string>& lines, const std::string& text) {
  for (size_t at = 0; at < text.size(); at += kMessageWidth) {
    lines.push_back(text.substr(at, kMessageWidth));
  }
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
    AddWrapped(lines, ScreenText(unstored.rescue.path));
    return lines;
  }
  lines.push_back(bytes + " could not be saved.");
  if (unstored.rescue_tried) {
    lines.push_back("No rescue file could be written:");
    AddWrapped(lines, ScreenText(unstored.rescue.reason));
  }
  return lines;
}

// The message screen of a visit that failed: the failure's text in the frame of hearts,
// what became of the typed bytes that could not be stored (when there are any), and a
// key back to the main menu.
void ShowWriterFailure(Diary& diary, const std::string& text, const Unstored& unstored) {
  Console& console = diary.console;
  console.SetPrintRegion(kTextTop, kStandingBottom);
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  HeartFrame(console);
  console.MoveCursor(12, 33);
  console.PrintText(text, Ending::NewLine);
  console.MoveCursor(13, 33);
  console.PrintText("Press a key....", Ending::NewLine);
  int row = kFirstNoteRow;
  for (const std::string& line : UnstoredLines(unstored)) {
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

// A key whose echo ended the program: stored all the same, and the program's end then
// writes out what the channel holds. A failure here gives way to what ended the echo.
[[gnu::noinline, gnu::cold]] void StoreLastKey(Files& files, std::string_view bytes,
                                               Console& console, WriteSchedule& schedule) {
  try {
    Store(files, bytes, console, schedule);
  } catch (const Failure&) {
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

// The typing: echoes every key the moment it is typed and stores it, writes out what
// the channel holds when the write schedule says so, until Esc; then closes the entry
// file, which writes out every byte still held, or fails (the failure is thrown). Its
// own code is on the typing path; the screen before it and the rare turns are out of
// the way.
[[gnu::noinline]] QY_KEY_PATH(QY_PLACE_WRITER) void TypeEntry(Diary& diary) {
  Console& console = diary.console;
  Files& files = diary.files;
  ShowTypingScreen(console);

  Clock& clock = console.clock();
  WriteSchedule schedule(files.Unwritten(kDiaryChannel));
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
      const auto refused = WriteHeld(files, step.kind == WriteSchedule::Step::kSync);
      if (refused) {
        schedule.Refused();  // Esc tries again
        ShowNotSaved(console, *refused);
      }
      schedule.Written(step, files.Unwritten(kDiaryChannel));
    }
    const KeyCode code = console.TakeKey();
    const std::string_view key = code.View();
    schedule.KeyTaken();
    if (key.size() == 1 && key[0] == keys::kEsc) break;
    if (key.size() == 1 && key[0] == keys::kCtrlZ) {
      // An end mark in an entry would hide the text typed behind it.
      console.Beep();
      continue;
    }
    const bool back = key.size() == 1 && key[0] == keys::kBackspace;
    const std::string_view bytes = back ? std::string_view(&kBackByte, 1) : key;
    // The echo goes out first, then the key is stored, then the clock is read: after
    // the sleep between keys each of them costs more than it does warm. A key whose
    // echo ends the program (the terminal went, an ending signal came) is stored all
    // the same.
    try {
      console.PrintText(bytes, Ending::Stay);
      if (back) {
        console.PrintText(" ", Ending::Stay);
        console.PrintText(bytes, Ending::Stay);
      }
      if (console.QueuedKeys() == 0) console.Show();
    } catch (...) {
      StoreLastKey(files, bytes, console, schedule);
      throw;
    }
    schedule.Stored(Store(files, bytes, console, schedule));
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
    ShowWriterFailure(diary, failure.Text(), Unstored{});
    return;
  }
  try {
    TypeEntry(diary);
  } catch (const Failure& failure) {
    const Unstored unstored = ReleaseEntry(diary);
    ShowWriterFailure(diary, failure.Text(), unstored);
    return;
  }
  ShowSaved(diary);
}

}  // namespace qy
