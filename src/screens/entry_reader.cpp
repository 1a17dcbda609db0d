// The reader: settles the date and replays the stored keys of its entry byte by byte,
// page by page. A page breaks before any byte but 29 once the cursor is on row 21;
// byte 29 only moves the cursor back, so it never breaks a page.
#include <string>

#include "console/furniture.h"
#include "console/look.h"
#include "screens/screens.h"
#include "store/date_index.h"
#include "store/entry_file.h"

namespace qy {

namespace {

constexpr const char* kDamagedRest = "The rest of this entry is damaged and cannot be shown.";

void Heading(Console& console, const char* words, const std::string& date) {
  console.MoveCursor(1, 30);
  console.PrintText(words, Ending::Stay);
  console.PrintText(date, Ending::Stay);
  console.PrintText(" .", Ending::NewLine);
}

void PageBreak(Diary& diary, const std::string& date) {
  Console& console = diary.console;
  console.MoveCursor(22, 30);
  console.PrintText("Press a key for next page....", Ending::NewLine);
  WaitKey(diary);
  console.ClearScreen();
  Heading(console, "Notes From ", date);
  TitleLine(console);
  console.MoveCursor(2, 1);
}

// The reader's failure screen: the entry cannot be opened or read.
void NotFound(Diary& diary) {
  Console& console = diary.console;
  console.ClearScreen();
  HeartFrame(console);
  console.Beep();
  console.Beep();
  console.MoveCursor(12, 33);
  console.PrintText("File Not Found !", Ending::NewLine);
  console.MoveCursor(22, 33);
  console.PrintText("Press A Key....", Ending::NewLine);
  WaitKey(diary);
}

}  // namespace

void EntryReader(Diary& diary) {
  Console& console = diary.console;
  Files& files = diary.files;
  diary.Enter("EntryReader");

  console.ClearScreen();
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  console.SetUnderlineCursor();
  DateConfirm(diary);
  const std::string date = diary.entry_date;
  console.ClearScreen();
  Heading(console, "Notes from ", date);
  files.CloseAll();
  TitleLine(console);

  try {
    OpenEntryForReading(files, date);
    console.MoveCursor(3, 5);
    // One byte at a time through the channel's buffer: an entry of any size streams.
    while (!files.AtEnd(kDiaryChannel)) {
      const std::string byte = files.ReadByte(kDiaryChannel);
      if (byte[0] != kBackByte && console.CursorRow() >= kPageLimit) PageBreak(diary, date);
      console.PrintText(byte, Ending::Stay);
    }
    files.CloseFile(kDiaryChannel);
  } catch (const Failure&) {
    NotFound(diary);
    return;
  }

  console.PrintText(" ", Ending::NewLine);
  if (diary.entry_damaged && diary.entry_damaged(date)) {
    if (console.CursorRow() >= kPageLimit) PageBreak(diary, date);
    console.PrintText(kDamagedRest, Ending::NewLine);
  }
  console.MoveCursor(22, 30);
  console.PrintText("End Of File..Press a key....", Ending::NewLine);
  console.SetUnderlineCursor();
  WaitKey(diary);
}

}  // namespace qy
