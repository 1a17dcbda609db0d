/*
 * Draws the main menu, turns single keys into screens and runs the program's outer loop. RunDiary
 * shows the title, asks for the passphrase if there is a lock, and then calls MainMenu again and
 * again. Each chosen screen returns through MainMenu to that loop, so the menu is drawn afresh
 * after it. The loop has no exit of its own: the program leaves it by an exception, as from the
 * exit screen.
 */
#include <string>

#include "console/cp437.h"
#include "console/furniture.h"
#include "console/look.h"
#include "screens/screens.h"
#include "shell/shell.h"

namespace qy {

namespace {

struct Placed {
  int row;
  const char* text;
};

// Each line is printed from column 14, and the leading spaces are part of the drawing. Row 8 is 55
// characters wide, so the frame covers columns 14 to 68, and the choices and the prompt must fit
// between its sides.
const Placed kBox[] = {
    {4, "      ┌─────────────────────────────────────────┐"},
    {5, "      │     M   A   I  N      M   E   N   U     │"},
    {6, "      └────────┬───────────────────────┬────────┘      "},
    {7, "               │ Quillory Version 2.01 │               "},
    {8, "╔══════════════╧═══════════════════════╧══════════════╗"},
    {9, "║                                                     ║"},
    {10, "║                                                     ║"},
    {11, "║                                                     ║"},
    {12, "║                                                     ║"},
    {13, "║                                                     ║"},
    {14, "║                                                     ║"},
    {15, "║                                                     ║"},
    {16, "║                                                     ║"},
    {17, "╚═════════════════════════════════════════════════════╝"},
};

// The choices in the order they are drawn; the first letter stands in column 30.
const Placed kChoices[] = {
    {10, "rite An Entry"},
    {9, "ead An Entry"},
    {12, "ist Current Dates On File"},
    {14, "uit"},
};
// The rows must match those of kChoices: "W" at column 30 and "rite An Entry" at column 31 of row
// 10 join into one phrase.
const Placed kLetters[] = {{10, "W"}, {9, "R"}, {12, "L"}, {14, "Q"}};

void DrawMenu(Console& console) {
  console.ClearScreen();
  console.SetColour(kWorkingColour, colour::kBlack);
  console.SetUnderlineCursor();
  console.ClearScreen();
  // The box goes first because its blank inner rows would overwrite the choices.
  for (const Placed& line : kBox) {
    console.MoveCursor(line.row, 14);
    console.PrintText(Cp437FromUtf8(line.text), Ending::NewLine);
  }
  for (const Placed& choice : kChoices) {
    console.MoveCursor(choice.row, 31);
    console.PrintText(choice.text, Ending::NewLine);
  }
  console.SetColour(colour::kRed, colour::kBlack);
  console.MoveCursor(16, 25);
  console.PrintText("Press FIRST LETTER Of Your Choice.", Ending::NewLine);
  for (const Placed& letter : kLetters) {
    console.MoveCursor(letter.row, 30);
    console.PrintText(letter.text, Ending::NewLine);
  }
}

}  // namespace

void MainMenu(Diary& diary) {
  Console& console = diary.console;
  diary.Enter("MainMenu");
  DrawMenu(console);
  for (;;) {
    const std::string key = console.PollKey();
    // An empty string means no key is waiting; AwaitKey then blocks until there may be one, so the
    // loop does not spin.
    if (key.empty()) {
      console.AwaitKey();
      continue;
    }
    if (key == "W" || key == "w") return EntryEditor(diary);
    if (key == "R" || key == "r") return EntryReader(diary);
    if (key == "L" || key == "l") return DateListing(diary);
    // ExitScreen does not return, so a Q never falls through to the beep below.
    if (key == "Q" || key == "q") ExitScreen(diary);
    // A burst that has no place to go rings for the last keys only.
    if (!console.TypeAheadOverrun()) TripleBeep(console);
  }
}

void ExitScreen(Diary& diary) {
  Console& console = diary.console;
  diary.Enter("ExitScreen");
  console.SetColour(kWorkingColour, colour::kBlack);
  console.ClearScreen();
  HeartFrame(console);
  console.SetUnderlineCursor();
  console.MoveCursor(10, 25);
  const std::string heart(1, kHeart);
  // Ending::Stay leaves the cursor behind the text, so the three pieces form one line: a heart at
  // column 25, 32 characters, and a heart at column 58.
  console.PrintText(heart, Ending::Stay);
  console.PrintText(" THANK YOU FOR USING QUILLORY ! ", Ending::Stay);
  console.PrintText(heart, Ending::NewLine);
  console.MoveCursor(12, 31);
  console.PrintText("Press a Key to Quit.", Ending::NewLine);
  console.SetUnderlineCursor();
  WaitKey(diary);
  console.ClearScreen();
  console.EndProgram();
}

void RunDiary(Diary& diary) {
  TitleScreen(diary.console);
  if (diary.lock != nullptr) PassphraseScreen(diary);
  for (;;) MainMenu(diary);
}

}  // namespace qy
