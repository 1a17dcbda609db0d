/*
 * Settles the date the writer or reader works on: today's goes into diary.entry_date unless N
 * refuses it, and then a date is asked for until a usable one is typed.
 */
#include <string>

#include "console/furniture.h"
#include "console/line_input.h"
#include "console/look.h"
#include "screens/screens.h"
#include "store/entry_date.h"

namespace qy {

namespace {

constexpr const char* kNewDatePrompt = "Enter new date in the format mm-dd-yy ";

}  // namespace

void DateConfirm(Diary& diary) {
  Console& console = diary.console;
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  HeartFrame(console);
  console.MoveCursor(12, 31);
  console.PrintText("Date = ", Ending::Stay);
  console.PrintText(TodayEntryDate(console.clock()), Ending::NewLine);
  console.MoveCursor(13, 31);
  console.PrintText("Is this correct (Y/N) ?", Ending::NewLine);
  WaitKey(diary);
  // Anything but n or N accepts, Esc included; there is no way to cancel.
  if (diary.last_key != "n" && diary.last_key != "N") {
    // The date of the moment of the key, which is not the one shown after midnight.
    diary.entry_date = TodayEntryDate(console.clock());
    return;
  }
  for (;;) {
    console.MoveCursor(14, 23);
    // 38 characters from column 23, so the typed date starts at column 61 of the same row.
    console.PrintText(kNewDatePrompt, Ending::Stay);
    std::string date = ReadLine(console);
    if (IsUsableEntryDate(date)) {
      diary.entry_date = std::move(date);
      return;
    }
    TripleBeep(console);
    console.MoveCursor(16, 31);
    console.PrintText("Invalid Date Format !", Ending::NewLine);
    PauseLoop(console, 5000);
    // Wipes the refused input with the message; the question above is not shown again.
    console.ClearScreen();
    HeartFrame(console);
  }
}

}  // namespace qy
