// The program-wide values the screens share, in one object passed by reference: the
// console, the file channels, LastKey and EntryDate, and
// where typed text goes that the entry file would not take; and the diary channel
// (kDiaryChannel) that the store opens entries on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/files.h"
#include "console/rescue.h"
#include "store/channels.h"

namespace qy {

// The key of an encrypted diary, as the passphrase screen sees it: the passphrase is
// typed into the lock (which holds it where secrets are held) and tried there, so that
// no screen holds a secret or knows how the key is opened.
class DiaryLock {
 public:
  virtual ~DiaryLock() = default;
  enum class Opening { Opened, Wrong, Refused };
  // Adds a typed key's code page 437 byte; false when the passphrase is full.
  virtual bool Add(unsigned char code) = 0;
  // Takes the last typed character back; false when there is none.
  virtual bool TakeBack() = 0;
  virtual size_t Typed() const = 0;
  // Tries the passphrase typed, then forgets it. Refused: the key cannot be opened with
  // any passphrase (`why` says why, for the user).
  virtual Opening Open(std::string& why) = 0;
};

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
  // The lock of an encrypted diary, opened before the menu; none for a plain diary.
  DiaryLock* lock = nullptr;
  // Whether the entry of that date, as last opened, was damaged part of the way
  // (an encrypted diary's: its text is shown up to the damage); none for a plain diary.
  std::function<bool(std::string_view date)> entry_damaged;
};

// Takes exactly one key press as WaitKey(Console&) does (console/furniture.h), and
// keeps it as LastKey.
const std::string& WaitKey(Diary& diary);

}  // namespace qy
