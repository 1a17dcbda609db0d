// A whole diary over the headless terminal whose files pass through the fault injector,
// for the screens' scripted runs: the DiaryRig's temporary directory, terminal and
// console, with a Diary of its own whose file layer can be made to fail and can look at
// the screen at the moment a file is opened.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/files.h"
#include "console/keys.h"
#include "platform/faulty_file_system.h"
#include "screens/diary.h"
#include "support/diary_rig.h"

namespace qy::test {

// The fault injector with two hooks on Open: one that sees each opening (to keep the
// screen as it stood then), one that can refuse it with an errno.
class WatchedFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;

  std::function<void(std::string_view name)> on_open;
  std::function<int(std::string_view name, FileAccess access, bool create)> refuse;

  int Open(std::string_view name, FileAccess access, bool create, OpenedFile& opened) override {
    if (on_open) on_open(name);
    if (refuse) {
      if (const int error = refuse(name, access, create)) return error;
    }
    return FaultyFileSystem::Open(name, access, create, opened);
  }
};

struct ScreensRig {
  ScreensRig() { rig.clock.SetToday({1993, 3, 5}); }

  // Runs one screen (or any flow) on this rig's diary until it returns, ends the
  // program, or waits for a key the script does not have.
  DiaryRig::Outcome Run(const std::function<void(Diary&)>& flow) {
    return rig.Run([&](Diary&) { flow(diary); });
  }

  // The screen as it stood when `name` was last opened.
  void KeepScreenAtOpening(const std::string& name) {
    fs.on_open = [this, name](std::string_view opened) {
      if (opened == name) at_opening = rig.console.screen();
    };
  }

  Screen& screen() { return rig.screen(); }
  std::string Row(int row, int column = 1, int length = 80) { return rig.Row(row, column, length); }
  HeadlessTerminal& terminal() { return rig.terminal; }

  DiaryRig rig;
  WatchedFileSystem fs{rig.file_system};
  Files files{fs};
  Diary diary{rig.console, files};
  Screen at_opening;
};

// Keys as PollKey gives them, beyond those of headless.h.
inline const std::string kTab = keys::Byte(keys::kTab);
inline const std::string kCtrlZ = keys::Byte(keys::kCtrlZ);

// The date the FakeClock of a ScreensRig gives: 5 March 1993.
inline constexpr char kToday[] = "03-05-93";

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

// Every cell blank but the frame and the texts placed at (row, column).
struct Placed {
  int row;
  int column;
  std::string text;
};
inline ::testing::AssertionResult OnlyFrameAnd(const Screen& screen,
                                               const std::vector<Placed>& texts) {
  if (auto framed = FramedInHearts(screen); !framed) return framed;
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
             << "row " << row << " reads |" << RowText(screen, row) << "|" << Dump(screen);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qy::test
