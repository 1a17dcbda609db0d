// The listing: every date of the index in file order, five to a row in 14-column zones,
// 90 to a page. The title line shows only together with a page's prompt.
#include <string>

#include "console/furniture.h"
#include "console/look.h"
#include "screens/screens.h"
#include "store/date_index.h"

namespace qy {

namespace {

void Heading(Console& console) {
  console.MoveCursor(1, 30);
  console.PrintText("Dates Currently On File :", Ending::NewLine);
}

void PageBreak(Diary& diary) {
  Console& console = diary.console;
  console.MoveCursor(22, 22);
  console.PrintText("Press A Key For Next Page....", Ending::NewLine);
  TitleLine(console);
  WaitKey(diary);
  console.ClearScreen();
  Heading(console);
  console.MoveCursor(3, 1);
}

// The listing's failure screen: the index cannot be opened or read.
void NoDates(Diary& diary) {
  Console& console = diary.console;
  console.ClearScreen();
  HeartFrame(console);
  console.MoveCursor(12, 23);
  console.PrintText("There are no dates currently on file .", Ending::NewLine);
  console.MoveCursor(22, 33);
  console.PrintText("Press a key.....", Ending::NewLine);
  console.SetUnderlineCursor();
  WaitKey(diary);
}

}  // namespace

void DateListing(Diary& diary) {
  Console& console = diary.console;
  Files& files = diary.files;
  diary.Enter("DateListing");

  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  console.SetUnderlineCursor();
  Heading(console);
  try {
    // Closes channel 1 first, so a channel left open by a failed read elsewhere does
    // not keep the listing from the index.
    OpenDateIndex(files);
    console.MoveCursor(3, 1);
    // The index streams through the channel's buffer, one field at a time. Spaces
    // after the last line end are the end of the index, not a failure.
    while (const auto date = NextDate(files)) {
      console.PrintText(*date, Ending::NextZone);
      if (console.CursorRow() >= kPageLimit) PageBreak(diary);
    }
    files.CloseFile(kDiaryChannel);
  } catch (const Failure&) {
    NoDates(diary);
    return;
  }

  console.PrintText("", Ending::NewLine);
  console.SetUnderlineCursor();
  console.MoveCursor(22, 30);
  console.PrintText("Last Page.. Press a Key..", Ending::NewLine);
  TitleLine(console);
  console.SetUnderlineCursor();
  WaitKey(diary);
}

}  // namespace qy
