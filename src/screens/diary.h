// The program-wide values the screens share, in one object passed by reference: the
// console, the file channels, LastKey and EntryDate, and
// where typed text goes that the entry file would not take; and the diary channel
// (kDiaryChannel) that the store opens entries on.
#pragma once

#include <string>

#include "console/console.h"
#include "console/files.h"
#include "console/rescue.h"
#include "store/channels.h"

namespace qy {

struct Diary {
  Diary(Console& console_in, Files& files_in) : console(console_in), files(files_in) {}

  Console& console;
  Files& files;
  // Names the routine now running, for the fatal message; each screen enters first.
  void Enter(const char* routine) { where = routine; }

  std::string last_key;            // the key that ended the last WaitKey(Diary&)
  std::string entry_date;          // the date of the entry being written or read
  const char* where = "MainMenu";  // the routine running, for the fatal message
  // Takes the typed bytes the entry file refused when the writer ends, or when the
  // program must end while an entry is open; none: they are counted as lost.
  Rescue* rescue = nullptr;
};

// Takes exactly one key press as WaitKey(Console&) does (console/furniture.h), and
// keeps it as LastKey.
const std::string& WaitKey(Diary& diary);

}  // namespace qy
