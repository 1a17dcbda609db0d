// The one frame check of the screens' tests: the heart frame (rows 1 and 23 and columns
// 1 and 80 of rows 1 to 23), and a screen that holds nothing but the frame and the
// texts placed on it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/cp437.h"
#include "console/screen.h"
#include "support/headless.h"

namespace qy::test {

// Rows 1 and 23 and columns 1 and 80 of rows 1 to 23 hold hearts.
inline ::testing::AssertionResult FramedInHearts(const Screen& screen) {
  for (int column = 1; column <= 80; ++column) {
    for (int row : {1, 23}) {
      if (screen.At(row, column).code != 3) {
        return ::testing::AssertionFailure() << "no heart at row " << row << ", column " << column;
      }
    }
  }
  for (int row = 1; row <= 23; ++row) {
    for (int column : {1, 80}) {
      if (screen.At(row, column).code != 3) {
        return ::testing::AssertionFailure() << "no heart at row " << row << ", column " << column;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A text (code page 437 bytes) placed at (row, column).
struct Placed {
  int row;
  int column;
  std::string text;
};

// Every cell blank but the frame and `texts` (a text may stand over the frame, as a
// line that ran on past column 80 does); rows 24 and 25 blank too.
inline ::testing::AssertionResult OnlyFrameAnd(const Screen& screen,
                                               const std::vector<Placed>& texts) {
  std::string expected[kRows + 1];
  for (int row = 1; row <= kRows; ++row) {
    expected[row] = std::string(80, ' ');
    if (row == 1 || row == 23) expected[row] = std::string(80, '\3');
    if (row < 23) expected[row][0] = expected[row][79] = '\3';
  }
  for (const Placed& p : texts) expected[p.row].replace(p.column - 1, p.text.size(), p.text);
  for (int row = 1; row <= kRows; ++row) {
    if (screen.Text(row, 1, 80) != expected[row]) {
      return ::testing::AssertionFailure()
             << "row " << row << " reads |" << RowText(screen, row) << "|, expected |"
             << Utf8FromCp437(expected[row]) << "|" << Dump(screen);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qy::test
