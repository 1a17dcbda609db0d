// PrintText on any bytes: the first five bytes give the print region, the colour, the
// cursor's place and the ending; the rest is the text. The cursor stays on the screen
// (in the region when it started there) and the rows outside the region stay as they
// were (row 25 but for a byte 12 or a start there; from row 25 only the rows above).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/screen.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  qy::Screen screen;
  for (int row = 1; row <= qy::kRows; ++row) {
    screen.MoveCursor(row == 25 ? 25 : std::min(row, 24), 1);
    screen.PrintText(std::string(79, static_cast<char>('A' + row)), qy::Ending::Stay);
  }
  const int top = 1 + data[0] % 25;
  const int bottom = top + data[1] % (26 - top);
  screen.SetPrintRegion(top, bottom);
  screen.SetColour(data[2] % 32, (data[2] >> 5) % 8);
  const int row = data[3] & 0x80 ? 25 : top + (data[3] % (bottom - top + 1));
  screen.MoveCursor(row, 1 + data[4] % 80);
  const auto ending = static_cast<qy::Ending>(data[4] / 80 % 3);
  const std::string text(reinterpret_cast<const char*>(data) + 5, size - 5);

  std::string before[qy::kRows + 1];
  for (int r = 1; r <= qy::kRows; ++r) before[r] = screen.Text(r, 1, 80);
  screen.PrintText(text, ending);
  QY_FUZZ_CHECK(screen.Row() >= 1 && screen.Row() <= qy::kRows);
  QY_FUZZ_CHECK(screen.Column() >= 1 && screen.Column() <= qy::kPendingWrap);
  QY_FUZZ_CHECK(screen.CursorRow() >= 1 && screen.CursorRow() <= qy::kRows);
  const bool inside = row >= top && row <= bottom;
  if (inside) QY_FUZZ_CHECK(screen.Row() >= top && screen.Row() <= bottom);
  const bool row_25_may_change =
      bottom == 25 || row == 25 || text.find('\x0c') != std::string::npos;
  for (int r = 1; r <= qy::kRows; ++r) {
    const bool outside = r < top || (r > bottom && row != 25);
    if (outside && (r != 25 || !row_25_may_change))
      QY_FUZZ_CHECK(screen.Text(r, 1, 80) == before[r]);
  }
  return 0;
}
