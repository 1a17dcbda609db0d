/*
 * Reads the passphrase key by key into the diary's lock and returns only once the lock has opened.
 * The typed bytes go straight to the lock; the screen asks it just for their number, to draw the
 * stars. Esc, a refusal by the lock or the third wrong try ends the program instead.
 */
#include <algorithm>
#include <string>

#include "console/failure.h"
#include "console/furniture.h"
#include "console/keys.h"
#include "console/look.h"
#include "shell/shell.h"

namespace qy {

namespace {

constexpr int kTries = 3;
constexpr int kRow = 12;
constexpr int kColumn = 20;
constexpr const char* kPrompt = "Passphrase ? ";
// The stars stop at the frame; the passphrase may be longer.
constexpr size_t kMostStars = 80 - 2 - kColumn - 13;

void DrawBox(Console& console) {
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  HeartFrame(console);
  console.MoveCursor(kRow - 2, kColumn);
  console.PrintText("This diary is encrypted.", Ending::NewLine);
}

void DrawStars(Console& console, size_t typed) {
  console.MoveCursor(kRow, kColumn);
  console.PrintText(kPrompt, Ending::Stay);
  const size_t shown = std::min(typed, kMostStars);
  // The spaces behind the stars erase those of a longer earlier state. With 3 typed there are 3
  // stars and 42 spaces, and the cursor goes back to column 36.
  console.PrintText(std::string(shown, '*') + std::string(kMostStars - shown, ' '), Ending::Stay);
  console.MoveCursor(kRow, kColumn + 13 + static_cast<int>(shown));
}

void Say(Console& console, const std::string& line) {
  console.MoveCursor(kRow + 2, kColumn);
  const size_t width = 80 - 2 - kColumn;
  // Cut or padded to exactly 58 characters, so a short message leaves nothing of a longer one
  // before it.
  const std::string shown = line.substr(0, width);
  console.PrintText(shown + std::string(width - shown.size(), ' '), Ending::NewLine);
}

}  // namespace

void PassphraseScreen(Diary& diary) {
  Console& console = diary.console;
  DiaryLock& lock = *diary.lock;
  diary.Enter("PassphraseScreen");
  // The key that ended the title screen is no part of the passphrase.
  console.DiscardKeys();
  DrawBox(console);
  console.SetUnderlineCursor();
  DrawStars(console, 0);
  for (int wrong = 0;;) {
    const std::string key = WaitKey(diary);
    if (key.size() == 1 && key[0] == keys::kEsc) {
      console.ClearScreen();
      console.EndProgram();
    }
    if (key.size() == 1 && key[0] == keys::kEnter) {
      Say(console, "Opening the diary ...");
      std::string why;
      const DiaryLock::Opening opening = lock.Open(why);
      if (opening == DiaryLock::Opening::Opened) return;
      TripleBeep(console);
      // A refusal ends the screen at once and is not counted, since the || skips the increment;
      // otherwise the third wrong try makes wrong equal to kTries.
      if (opening == DiaryLock::Opening::Refused || ++wrong == kTries) {
        Say(console, opening == DiaryLock::Opening::Refused
                         ? why
                         : "Wrong passphrase three times: the diary stays closed.");
        PauseLoop(console, 5000);
        throw ProgramEnd{1};
      }
      Say(console, "Wrong passphrase !");
      DrawStars(console, 0);
      continue;
    }
    bool taken = false;
    if (key.size() == 1 && (key[0] == keys::kBackspace || key[0] == 127)) {
      taken = lock.TakeBack();
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32) {
      taken = lock.Add(static_cast<unsigned char>(key[0]));
    }
    if (!taken) TripleBeep(console);
    DrawStars(console, lock.Typed());
  }
}

}  // namespace qy
