/*
 * Paints the title screen from top to bottom: three blocks of line art with rows of hearts between
 * them, then a short wait. The blocks are fixed tables in UTF-8, and PrintRows turns each row into
 * the console's code page as it prints. Positions are absolute, so a block that grows must push
 * down what follows: kName fills rows 7 to 11, hearts row 12, kDiary rows 13 to 17, hearts row 18
 * and kVersion rows 19 to 21.
 */
#include <string>

#include "console/cp437.h"
#include "console/furniture.h"
#include "console/look.h"
#include "shell/shell.h"

namespace qy {

namespace {

void Hearts(Console& console, int row, int column, int count) {
  console.MoveCursor(row, column);
  const std::string heart(1, kHeart);
  // Ending::Stay keeps the hearts on one row. 77 of them from column 3 end at column 79, one short
  // of the edge of an 80-column screen.
  for (int i = 0; i < count; ++i) console.PrintText(heart, Ending::Stay);
}

// QUILLORY in block capitals: every stroke a run of dark shade with one light shade
// as its shadow on the right, letters two columns apart.
const char* const kName[5] = {
    "     ▓▓▓▓▓▓░   ▓▓░ ▓▓░  ▓▓░  ▓▓░      ▓▓░      ▓▓▓▓▓▓░  ▓▓▓▓▓▓░  ▓▓░ ▓▓░",
    "     ▓▓░ ▓▓░   ▓▓░ ▓▓░  ▓▓░  ▓▓░      ▓▓░      ▓▓░ ▓▓░  ▓▓░ ▓▓░  ▓▓░ ▓▓░",
    "     ▓▓░ ▓▓░   ▓▓░ ▓▓░  ▓▓░  ▓▓░      ▓▓░      ▓▓░ ▓▓░  ▓▓▓▓▓▓░   ▓▓▓▓░ ",
    "     ▓▓░▓▓▓░   ▓▓░ ▓▓░  ▓▓░  ▓▓░      ▓▓░      ▓▓░ ▓▓░  ▓▓░▓▓░     ▓▓░  ",
    "     ▓▓▓▓▓▓▓░  ▓▓▓▓▓▓░  ▓▓░  ▓▓▓▓▓▓░  ▓▓▓▓▓▓░  ▓▓▓▓▓▓░  ▓▓░ ▓▓░    ▓▓░  ",
};

const char* const kDiary[5] = {
    "     ┌┐       ▓▓▓▓▓▓▓░   ▓▓▓▓▓▓▓░   ▓▓▓▓▓░   ▓▓▓▓▓▓▓░  ▓▓▓░  ▓▓▓░   ╔═══╗    ",
    "     │╞══     ▓▓▓░ ▓▓▓░    ▓▓▓░   ▓▓▓░  ▓▓▓░ ▓▓▓░  ▓▓░  ▓▓▓░▓▓▓░    ║   ║    ",
    "     │╞═      ▓▓▓░ ▓▓▓▓░   ▓▓▓░   ▓▓▓▓▓▓▓▓▓░ ▓▓▓░▓▓▓░     ▓▓▓░    ┌─╨───╨─┐  ",
    "    ┌┘└┐      ▓▓▓░ ▓▓▓░    ▓▓▓░   ▓▓▓░  ▓▓▓░ ▓▓▓░ ▓▓▓░    ▓▓▓░    ├   Φ   ┤  ",
    "    └──┘      ▓▓▓▓▓▓▓░   ▓▓▓▓▓▓▓░ ▓▓▓░  ▓▓▓░ ▓▓▓░ ▓▓▓░    ▓▓▓░    └───────┘  ",
};

const char* const kVersion[3] = {
    "                 ┐   ┌   ┬────┐  ┬───┐      ───┐   ┌───┐  ┌┐     ",
    "                 └┐ ┌┘   ├──     ├──┬┘      ┌──┘   │   │   │    ",
    "                  └─┘    ┴────┘  ┘  └─ ▀    └─── ▀ └───┘ ──┴──       ",
};

// The count must not exceed the array's length, which the bare pointer does not carry.
void PrintRows(Console& console, int first_row, const char* const* rows, int count) {
  for (int i = 0; i < count; ++i) {
    console.MoveCursor(first_row + i, 3);
    // A block character takes three bytes in UTF-8 but one in code page 437, so the columns line
    // up only after the conversion.
    console.PrintText(Cp437FromUtf8(rows[i]), Ending::NewLine);
  }
}

}  // namespace

void TitleScreen(Console& console) {
  console.SetUnderlineCursor();
  console.SetColour(colour::kLightCyan, colour::kBlack);
  console.ClearScreen();
  Hearts(console, 6, 3, 77);
  console.SetColour(kWorkingColour, colour::kBlack);
  PrintRows(console, 7, kName, 5);
  console.SetColour(colour::kLightCyan, colour::kBlack);
  Hearts(console, 12, 3, 77);
  console.SetColour(kWorkingColour, colour::kBlack);
  PrintRows(console, 13, kDiary, 5);
  console.SetColour(colour::kLightCyan, colour::kBlack);
  Hearts(console, 18, 17, 49);
  // No colour change comes before this, so the version is drawn in the light cyan of the hearts
  // above it.
  PrintRows(console, 19, kVersion, 3);
  console.SetUnderlineCursor();
  console.SleepOrKey(15);
}

}  // namespace qy
