// The screen furniture the screens share: the frame of hearts around every message
// screen, the wait for any key, the title line of the paged screens, the counted pause
// and the triple beep.
#pragma once

#include <string>

#include "console/console.h"

namespace qy {

inline constexpr char kHeart = 3;

// Frames rows 1 and 23 and columns 1 and 80 of rows 1 to 23 with hearts in the current
// colour pair; the cursor ends at row 24, column 1. Needs the region at rows 1 to 24.
void HeartFrame(Console& console);
// Takes exactly one key press from the queue, sleeping until there is one; returns it
// (the caller keeps it as LastKey).
std::string WaitKey(Console& console);
// The program's name and version on row 23 in kTitleColour on black; leaves
// kWorkingColour on black current and the cursor at row 24, column 1.
void TitleLine(Console& console);
// A pause of `steps` counted steps (2500 last about a second), spent asleep; keys
// typed meanwhile stay queued.
void PauseLoop(Console& console, int steps);
void TripleBeep(Console& console);

// The title that TitleLine shows.
inline constexpr const char* kTitle = "Quillory Diary  Version 2.01";
// One PauseLoop step, in microseconds: 2500 steps make one second.
inline constexpr int64_t kPauseStepMicros = 400;

}  // namespace qy
