// Whole screens as the end-to-end tests expect them, on the terminal and locale a test
// runs the diary under, and the texts several tests wait for.
#pragma once

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/expected_texts.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"

namespace qy::e2e {

// Today's date as the diary forms it: mm-dd-yy.
inline std::string TodayEntryDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%m-%d-%y", &local);
  return date;
}

// The character set of the locale the diary runs in.
enum class Charset { kUtf8, kAscii, kLatin1 };

// The glyphs of a UTF-8 text, one per cell.
inline std::vector<std::string> Glyphs(std::string_view text) {
  std::vector<std::string> glyphs;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
      ++len;
    glyphs.emplace_back(text.substr(i, len));
    i += len;
  }
  return glyphs;
}

// What a user sees of a glyph of the diary's screens. Under a locale that is not
// UTF-8 the lines come through the terminal's line-drawing set, which has only single
// lines, and the glyphs neither that set nor the locale has come as ASCII stand-ins.
inline std::string GlyphSeenAs(const std::string& glyph, Charset charset) {
  if (charset == Charset::kUtf8) return glyph;
  static const std::map<std::string, std::string> kSeen = {
      {"♥", "*"}, {"▓", "#"}, {"░", "#"}, {"▀", "#"}, {"Φ", "F"}, {"═", "─"}, {"║", "│"},
      {"╔", "┌"}, {"╗", "┐"}, {"╚", "└"}, {"╝", "┘"}, {"╧", "┴"}, {"╨", "┴"}, {"╞", "├"},
  };
  const auto seen = kSeen.find(glyph);
  return seen == kSeen.end() ? glyph : seen->second;
}

inline std::string SeenAs(std::string_view text, Charset charset) {
  std::string seen;
  for (const std::string& glyph : Glyphs(text)) seen += GlyphSeenAs(glyph, charset);
  return seen;
}

// A whole screen as it should look: texts placed by row and column in a foreground
// colour on black, every other cell blank. Rows may be left out of the text check.
class ExpectedScreen {
 public:
  ExpectedScreen() {
    for (auto& row : glyph_) row.fill(" ");
    for (auto& row : fg_) row.fill(0);
  }
  ExpectedScreen& Put(int row, int col, std::string_view text, int fg) {
    for (const std::string& glyph : Glyphs(text)) {
      if (row < 1 || row > 25 || col < 1 || col > 80) {
        ADD_FAILURE() << "placed outside the screen: row " << row << ", column " << col;
        return *this;
      }
      glyph_[row][col] = glyph;
      fg_[row][col] = fg;
      ++col;
    }
    return *this;
  }
  ExpectedScreen& SkipRow(int row) {
    skipped_[row] = true;
    return *this;
  }

  // The text of every row that is not skipped; for each placed glyph its colour, with
  // bold standing for the bright colours 8 to 15 where there are only 8; a black
  // background in every cell.
  ::testing::AssertionResult ShownBy(const PtySession& pty, Charset charset = Charset::kUtf8,
                                     bool eight_colours = false) const {
    std::ostringstream faults;
    int cell_faults = 0;
    for (int row = 1; row <= 25; ++row) {
      std::string want;
      for (int col = 1; col <= 80; ++col) want += GlyphSeenAs(glyph_[row][col], charset);
      if (!skipped_[row] && pty.RowText(row) != want)
        faults << "row " << row << " should read |" << want << "|\n";
      for (int col = 1; col <= 80; ++col) {
        const Cell cell = pty.CellAt(row, col);
        std::ostringstream fault;
        if (cell.bg != 0) fault << " background " << cell.bg << ", should be 0";
        if (!skipped_[row] && glyph_[row][col] != " ") {
          const int fg = fg_[row][col];
          if (cell.fg != fg) fault << " foreground " << cell.fg << ", should be " << fg;
          if (cell.bold != (eight_colours && fg >= 8)) fault << (cell.bold ? " bold" : " not bold");
        }
        if (!fault.str().empty() && ++cell_faults <= 12)
          faults << "row " << row << ", column " << col << ":" << fault.str() << "\n";
      }
    }
    if (cell_faults > 12) faults << "... and " << cell_faults - 12 << " more cells\n";
    if (faults.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.str() << pty.Dump() << pty.DumpColours();
  }

  // ShownBy once the screen has come in full. A screen reaches the emulator in more than
  // one read, and the text a test waits for is seldom its last: the rows below it, the
  // blank rows and the frame's end may still be on their way (a loaded machine splits
  // the output anywhere). Pumps until the screen is this one or the wait runs out, then
  // tells what differs.
  ::testing::AssertionResult ComesUpOn(PtySession& pty, Charset charset = Charset::kUtf8,
                                       bool eight_colours = false) const {
    // The wait's own failure says less than ShownBy's, which follows.
    static_cast<void>(pty.WaitFor(
        [&] { return static_cast<bool>(ShownBy(pty, charset, eight_colours)); }, "the screen"));
    return ShownBy(pty, charset, eight_colours);
  }

 private:
  std::array<std::array<std::string, 81>, 26> glyph_;
  std::array<std::array<int, 81>, 26> fg_;
  std::array<bool, 26> skipped_{};
};

// The title screen but for the block letters of the name on rows 7 to 11.
inline ExpectedScreen TitleScreen() {
  ExpectedScreen screen;
  for (int row = 7; row <= 11; ++row) screen.SkipRow(row);
  for (const PlacedText& placed : TitleTexts()) {
    screen.Put(placed.row, placed.column, placed.text, placed.foreground);
  }
  return screen;
}

inline ExpectedScreen MenuScreen() {
  ExpectedScreen screen;
  for (const PlacedText& placed : MenuTexts()) {
    screen.Put(placed.row, placed.column, placed.text, placed.foreground);
  }
  return screen;
}

// The message screens' frame of hearts with texts inside it.
inline ExpectedScreen FramedScreen(const std::vector<std::pair<int, std::string>>& texts, int col) {
  ExpectedScreen screen;
  screen.Put(1, 1, Repeat("♥", 80), 12).Put(23, 1, Repeat("♥", 80), 12);
  for (int row = 2; row <= 22; ++row) screen.Put(row, 1, "♥", 12).Put(row, 80, "♥", 12);
  for (const auto& [row, text] : texts) screen.Put(row, col, text, 12);
  return screen;
}

inline ExpectedScreen ExitScreen() {
  ExpectedScreen screen = FramedScreen({{12, texts::kPressToQuit}}, 31);
  screen.Put(10, 25, "♥ THANK YOU FOR USING QUILLORY ! ♥", 12);
  return screen;
}

}  // namespace qy::e2e
