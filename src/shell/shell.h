// The program's control spine: the title screen, the main menu (the one control loop)
// and the exit screen, and the fatal path for a failure that no screen catches.
#pragma once

#include "console/failure.h"
#include "screens/diary.h"

namespace qy {

// Start-up: the title screen, then the main menu until the exit screen ends the
// program by throwing ProgramEnd.
[[noreturn]] void RunDiary(Diary& diary);

void TitleScreen(Console& console);
// An encrypted diary's passphrase, before the menu: one * for each typed character,
// Enter tries it, Esc ends the program (status 0), and three wrong ones end it with
// status 1. Returns when the lock has opened.
void PassphraseScreen(Diary& diary);
// Draws the menu from scratch and polls until W, R, L or Q; enters that screen and
// returns when it has ended (Q never returns).
void MainMenu(Diary& diary);
[[noreturn]] void ExitScreen(Diary& diary);

// A failure that no screen caught: its text with where it happened, "Hit any key to
// return to system", one key, every channel closed. Returns the exit status.
int FatalFailure(Diary& diary, const Failure& failure);

}  // namespace qy
