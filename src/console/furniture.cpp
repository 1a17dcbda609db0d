#include "console/furniture.h"

#include <array>
#include <string_view>

#include "console/look.h"

namespace qy {

namespace {

// The frame heart by heart, each printed with Ending::NewLine: the frame's rule, which
// HeartFrame follows in any print region.
void HeartFrameHeartByHeart(Console& console) {
  const std::string heart(1, kHeart);
  for (int column = 1; column <= kColumns; ++column) {
    console.MoveCursor(1, column);
    console.PrintText(heart, Ending::NewLine);
  }
  for (int column = 1; column <= kColumns; ++column) {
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

}  // namespace

// In a region from row 1 to row 24 or 25 no heart's new line scrolls and every move is
// allowed, so rows 1 and 23 go as runs of 80 hearts and the sides as one heart each:
// the same cells, change marks and cursor as heart by heart. Other regions (where the
// new lines scroll or a move fails midway) go heart by heart.
void HeartFrame(Console& console) {
  const Screen& screen = console.screen();
  if (screen.RegionTop() != 1 || screen.RegionBottom() < 24) {
    HeartFrameHeartByHeart(console);
    return;
  }
  static constexpr auto kHearts = [] {
    std::array<char, kColumns> hearts{};
    hearts.fill(kHeart);
    return hearts;
  }();
  const std::string_view row_of_hearts(kHearts.data(), kHearts.size());
  const std::string_view heart(kHearts.data(), 1);
  console.MoveCursor(1, 1);
  console.PrintText(row_of_hearts, Ending::Stay);
  console.MoveCursor(23, 1);
  console.PrintText(row_of_hearts, Ending::Stay);
  for (int row = 2; row <= 22; ++row) {
    console.MoveCursor(row, 1);
    console.PrintText(heart, Ending::Stay);
    console.MoveCursor(row, kColumns);
    console.PrintText(heart, Ending::Stay);
  }
  console.MoveCursor(24, 1);
}

std::string WaitKey(Console& console) {
  for (;;) {
    std::string key = console.PollKey();
    console.SetUnderlineCursor();
    if (!key.empty()) {
      console.SetUnderlineCursor();
      return key;
    }
    console.AwaitKey();
  }
}

void TitleLine(Console& console) {
  console.SetColour(kTitleColour, colour::kBlack);
  console.MoveCursor(23, 1);
  console.PrintText(kTitle, Ending::NewLine);
  console.SetColour(kWorkingColour, colour::kBlack);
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
