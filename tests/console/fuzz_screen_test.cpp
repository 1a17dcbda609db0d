// Bounded fuzzing of PrintText (a fixed seed and count): random bytes, every ending,
// from random cursor places in random print regions and colours. After every print the
// cursor is on the screen, a cursor that started in the region is still in it, rows
// outside the region are as they were (row 25 too, unless the text held a byte 12,
// which blanks it; from row 25 itself only the rows above the region), and every cell
// that changed lies in its row's stretch marked for the terminal to redraw. A second run
// holds every cell, the cursor, the change marks, the scroll record and the bells of a
// long seeded sequence of prints to the figures the byte-at-a-time printer made.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/screen.h"
#include "support/headless.h"

namespace qy {
namespace {

constexpr int kCases = 2500;

// Bytes weighted towards the control bytes and the byte that ends an extended key.
std::string RandomText(std::mt19937& random) {
  static constexpr char kControls[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31, 0, ' '};
  const int length = std::uniform_int_distribution<int>(0, 200)(random);
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
      text.push_back(
          kControls[std::uniform_int_distribution<size_t>(0, std::size(kControls) - 1)(random)]);
    } else {
      text.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
    }
  }
  return text;
}

std::string RowOf(const Screen& screen, int row) {
  std::string cells;
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& cell = screen.At(row, column);
    cells.push_back(static_cast<char>(cell.code));
    cells.push_back(static_cast<char>(cell.foreground));
    cells.push_back(static_cast<char>(cell.background));
    cells.push_back(cell.blink ? 1 : 0);
  }
  return cells;
}

TEST(FuzzScreen, PrintTextKeepsTheCursorOnTheScreenAndTheRowsOutsideTheRegion) {
  std::mt19937 random(19930305);
  Screen screen;
  int prints = 0;
  for (int n = 0; n < kCases; ++n) {
    // Now and then a fresh region, colour and cursor place; otherwise the print goes on
    // from where the last one left the cursor.
    if (n % 4 == 0) {
      const int top = std::uniform_int_distribution<int>(1, 25)(random);
      const int bottom = std::uniform_int_distribution<int>(top, 25)(random);
      screen.SetPrintRegion(top, bottom);
      screen.SetColour(std::uniform_int_distribution<int>(0, 31)(random),
                       std::uniform_int_distribution<int>(0, 7)(random));
      const bool on_25 = std::uniform_int_distribution<int>(0, 5)(random) == 0;
      const int row = on_25 ? 25 : std::uniform_int_distribution<int>(top, bottom)(random);
      screen.MoveCursor(row, std::uniform_int_distribution<int>(1, kColumns)(random));
    }
    const int top = screen.RegionTop();
    const int bottom = screen.RegionBottom();
    const int start_row = screen.Row();
    const bool started_inside = start_row >= top && start_row <= bottom;
    const std::string text = RandomText(random);
    const auto ending = static_cast<Ending>(std::uniform_int_distribution<int>(0, 2)(random));
    SCOPED_TRACE(testing::Message() << "case " << n << ", region " << top << "-" << bottom
                                    << ", from " << start_row << "," << screen.Column());

    std::string before[kRows + 1];
    for (int row = 1; row <= kRows; ++row) before[row] = RowOf(screen, row);
    screen.Clean();
    screen.PrintText(text, ending);
    screen.TakeBells();
    ++prints;

    ASSERT_GE(screen.Row(), 1);
    ASSERT_LE(screen.Row(), kRows);
    ASSERT_GE(screen.Column(), 1);
    ASSERT_LE(screen.Column(), kPendingWrap);
    ASSERT_GE(screen.CursorRow(), 1);
    ASSERT_LE(screen.CursorRow(), kRows);
    if (started_inside) {
      EXPECT_GE(screen.Row(), top);
      EXPECT_LE(screen.Row(), bottom);
    }
    const bool row_25_may_change =
        bottom == 25 || start_row == 25 || text.find('\x0c') != std::string::npos;
    // The change marks are of the rows after a recorded scroll: the rows it brought in
    // are marked whole, the others against what they showed before the move.
    std::string base[kRows + 1];
    for (int row = 1; row <= kRows; ++row) base[row] = before[row];
    bool came_in[kRows + 1] = {};
    if (const ScrollRecord& scrolled = screen.Scrolled(); scrolled.count > 0) {
      for (int row = scrolled.top; row <= scrolled.bottom; ++row) {
        if (row + scrolled.count <= scrolled.bottom) {
          base[row] = before[row + scrolled.count];
        } else {
          came_in[row] = true;
          ASSERT_TRUE(screen.RowDirty(row)) << "row " << row << " came in unmarked";
          EXPECT_EQ(screen.DirtyFirst(row), 1);
          EXPECT_EQ(screen.DirtyLast(row), kColumns);
        }
      }
    }
    for (int row = 1; row <= kRows; ++row) {
      // From row 25 the cursor can climb into the rows below the region (byte 30), so
      // only the rows above it are sure to stay.
      const bool outside = row < top || (row > bottom && start_row != 25);
      const std::string now = RowOf(screen, row);
      if (outside && (row != 25 || !row_25_may_change)) {
        EXPECT_EQ(now, before[row]) << "row " << row << " changed";
      }
      if (came_in[row]) continue;
      for (int column = 1; column <= kColumns; ++column) {
        const size_t at = static_cast<size_t>(column - 1) * 4;
        if (now.compare(at, 4, base[row], at, 4) == 0) continue;
        ASSERT_TRUE(screen.RowDirty(row)) << "row " << row << " not marked";
        EXPECT_GE(column, screen.DirtyFirst(row)) << "row " << row << " column " << column;
        EXPECT_LE(column, screen.DirtyLast(row)) << "row " << row << " column " << column;
      }
    }
  }
  EXPECT_EQ(prints, kCases);
}

// FNV-1a over the model's state and the bells after each print.
class Digest {
 public:
  void Add(Screen& screen) {
    for (char byte : test::ModelState(screen)) Add(static_cast<uint8_t>(byte));
    Add(static_cast<uint8_t>(screen.TakeBells()));
  }
  uint64_t Value() const { return hash_; }

 private:
  void Add(uint8_t byte) { hash_ = (hash_ ^ byte) * 1099511628211ull; }
  uint64_t hash_ = 14695981039346656037ull;
};

// Raw mt19937 output (fixed by the standard, unlike the distributions) picks everything.
// Texts are mostly plain glyphs of every length, some with a control byte now and then,
// some made of control bytes mainly, so runs meet every rule: the row's end, the pending
// wrap, scrolls from the region's bottom and from row 25, and marks that add up over
// several prints between two Clean()s.
TEST(FuzzScreen, PrintsMatchTheByteAtATimePrinter) {
  std::mt19937 random(20270101);
  const auto pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
  static constexpr char kControls[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  Screen screen;
  Digest digest;
  std::vector<uint64_t> checkpoints;
  for (int n = 1; n <= 4000; ++n) {
    if (pick(6) == 0) {
      const int top = 1 + pick(25);
      const int bottom = top + pick(26 - top);
      screen.SetPrintRegion(top, bottom);
      screen.SetColour(pick(32), pick(8));
    }
    if (pick(3) == 0) {
      const int row =
          pick(6) == 0 ? 25
                       : screen.RegionTop() + pick(screen.RegionBottom() - screen.RegionTop() + 1);
      const int column = 1 + pick(kColumns);
      screen.MoveCursor(row, column);
      if (column == kColumns && pick(2) == 0) screen.PrintText("~", Ending::Stay);  // pending wrap
    }
    if (pick(5) == 0) screen.Clean();
    const int kind = pick(3);
    const int length = pick(4) == 0 ? pick(200) : pick(12);
    std::string text;
    for (int i = 0; i < length; ++i) {
      const bool control = kind == 2 ? pick(2) == 0 : kind == 1 && pick(16) == 0;
      text.push_back(control ? kControls[pick(std::size(kControls))]
                             : static_cast<char>(pick(256)));
    }
    // Plain bytes drawn at random are controls now and then too; kind 0 keeps none.
    if (kind == 0) {
      for (char& byte : text) {
        for (char control : kControls) {
          if (byte == control) byte = 'c';
        }
      }
    }
    screen.PrintText(text, static_cast<Ending>(pick(3)));
    digest.Add(screen);
    if (n % 1000 == 0) checkpoints.push_back(digest.Value());
  }
  const std::vector<uint64_t> want = {2599837715872234238ull, 6501640225342809924ull,
                                      6679537245058023562ull, 17527352231412080168ull};
  EXPECT_EQ(checkpoints, want);
}

}  // namespace
}  // namespace qy
