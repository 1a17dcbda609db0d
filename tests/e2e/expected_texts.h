// The texts the title screen and the main menu show, placed by row and column with
// their foreground colours, as the end-to-end tests expect to find them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/diary_texts.h"

namespace qy::e2e {

struct PlacedText {
  int row;
  int column;
  std::string text;  // UTF-8
  int foreground;    // DOS colour
};

inline std::string Repeat(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

inline const char* const kVersionRows[3] = {
    "                 ┐   ┌   ┬────┐  ┬───┐      ───┐   ┌───┐  ┌┐     ",
    "                 └┐ ┌┘   ├──     ├──┬┘      ┌──┘   │   │   │    ",
    "                  └─┘    ┴────┘  ┘  └─ ▀    └─── ▀ └───┘ ──┴──       ",
};

// The title screen but for the block letters of the name on rows 7 to 11, whose
// shapes are the program's own.
inline std::vector<PlacedText> TitleTexts() {
  const char* const diary_rows[5] = {
      "     ┌┐       ▓▓▓▓▓▓▓░   ▓▓▓▓▓▓▓░   ▓▓▓▓▓░   ▓▓▓▓▓▓▓░  ▓▓▓░  ▓▓▓░   ╔═══╗    ",
      "     │╞══     ▓▓▓░ ▓▓▓░    ▓▓▓░   ▓▓▓░  ▓▓▓░ ▓▓▓░  ▓▓░  ▓▓▓░▓▓▓░    ║   ║    ",
      "     │╞═      ▓▓▓░ ▓▓▓▓░   ▓▓▓░   ▓▓▓▓▓▓▓▓▓░ ▓▓▓░▓▓▓░     ▓▓▓░    ┌─╨───╨─┐  ",
      "    ┌┘└┐      ▓▓▓░ ▓▓▓░    ▓▓▓░   ▓▓▓░  ▓▓▓░ ▓▓▓░ ▓▓▓░    ▓▓▓░    ├   Φ   ┤  ",
      "    └──┘      ▓▓▓▓▓▓▓░   ▓▓▓▓▓▓▓░ ▓▓▓░  ▓▓▓░ ▓▓▓░ ▓▓▓░    ▓▓▓░    └───────┘  ",
  };
  std::vector<PlacedText> texts = {{6, 3, Repeat("♥", 77), 11}, {12, 3, Repeat("♥", 77), 11}};
  for (int i = 0; i < 5; ++i) texts.push_back({13 + i, 3, diary_rows[i], 12});
  texts.push_back({18, 17, Repeat("♥", 49), 11});
  for (int i = 0; i < 3; ++i) texts.push_back({19 + i, 3, kVersionRows[i], 11});
  return texts;
}

inline std::vector<PlacedText> MenuTexts() {
  std::vector<PlacedText> texts = {
      {4, 14, "      ┌─────────────────────────────────────────┐", 12},
      {5, 14, "      │     M   A   I  N      M   E   N   U     │", 12},
      {6, 14, "      └────────┬───────────────────────┬────────┘      ", 12},
      {7, 14, "               │ Quillory Version 2.01 │               ", 12},
      {8, 14, "╔══════════════╧═══════════════════════╧══════════════╗", 12},
  };
  for (int row = 9; row <= 16; ++row) {
    texts.push_back({row, 14, "║                                                     ║", 12});
  }
  texts.push_back({17, 14, "╚═════════════════════════════════════════════════════╝", 12});
  const std::vector<PlacedText> choices = {
      {10, 31, "rite An Entry", 12},
      {9, 31, "ead An Entry", 12},
      {12, 31, "ist Current Dates On File", 12},
      {14, 31, "uit", 12},
      {16, 25, std::string(texts::kMenuPrompt), 4},
      {10, 30, "W", 4},
      {9, 30, "R", 4},
      {12, 30, "L", 4},
      {14, 30, "Q", 4},
  };
  texts.insert(texts.end(), choices.begin(), choices.end());
  return texts;
}

}  // namespace qy::e2e
