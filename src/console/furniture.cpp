/*
 * Draws shared screen parts and handles waits and beeps purely through calls on the Console passed
 * in, keeping no state between calls.
 */
#include "console/furniture.h"

namespace qy {

void HeartFrame(Console& console) {
  const std::string heart(1, kHeart);
  for (int column = 1; column <= kColumns; ++column) {
    console.MoveCursor(1, column);
    console.PrintText(heart, Ending::NewLine);
  }
  for (int column = 1; column <= kColumns; ++column) {
    // The line advance after each heart lands on row 24; were row 23 the region's bottom, every
    // heart would scroll the frame up.
    console.MoveCursor(23, column);
    console.PrintText(heart, Ending::NewLine);
  }
  for (int row = 1; row <= 23; ++row) {
    console.MoveCursor(row, 1);
    console.PrintText(heart, Ending::NewLine);
  }
  for (int row = 1; row <= 23; ++row) {
    console.MoveCursor(row, kColumns);
    console.PrintText(heart, Ending::NewLine);
  }
}

std::string WaitKey(Console& console) {
  for (;;) {
    std::string key = console.PollKey();
    console.SetCursorLine15();
    if (!key.empty()) {
      console.SetCursorLine15();
      return key;
    }
    // Polling resumes after the wait, so waking without a queued key just waits again.
    console.AwaitKey();
  }
}

void TitleLine(Console& console) {
  console.SetColour(3, 0);
  console.MoveCursor(23, 1);
  console.PrintText(kTitle, Ending::NewLine);
  console.SetColour(12, 0);
}

// The pause's length follows from its steps alone, so a pause of 5000 lasts twice one
// of 2500; it is spent asleep, not counting.
void PauseLoop(Console& console, int steps) {
  // Widened before multiplying so large counts cannot overflow int; 2500 steps give 1000, while 2
  // truncate to 0.
  console.Sleep(static_cast<int64_t>(steps) * kPauseStepMicros / 1000);
}

void TripleBeep(Console& console) {
  console.Beep();
  console.Beep();
  console.Beep();
}

}  // namespace qy
