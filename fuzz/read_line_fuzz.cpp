// ReadLine on any key script: a byte 0 and the byte after it are one extended key, any
// other byte a key of its own (Ctrl-C, which ends the program, counts as ending the
// run). The value is at most 255 characters and the cursor stays in the region.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/failure.h"
#include "console/line_input.h"
#include "fuzz/fuzz_check.h"
#include "support/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qy::test::FakeClock clock;
  qy::test::HeadlessTerminal terminal(clock);
  qy::Console console(terminal, clock);
  console.SetPrintRegion(1, size > 0 && data[0] & 1 ? 21 : 24);
  console.SetColour(12, 0);
  console.ClearScreen();
  console.MoveCursor(1 + (size > 1 ? data[1] % 21 : 0), 1 + (size > 2 ? data[2] % 80 : 0));
  for (size_t i = 3; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      terminal.Key(std::string{'\0', static_cast<char>(data[i + 1])});
      ++i;
    } else {
      terminal.Key(std::string(1, static_cast<char>(data[i])));
    }
  }
  terminal.Key("\r");
  try {
    const std::string value = qy::ReadLine(console);
    QY_FUZZ_CHECK(value.size() <= qy::LineEditor::kMaxLength);
  } catch (const qy::test::ScriptEnded&) {
  } catch (const qy::ProgramEnd&) {
  }
  const qy::Screen& screen = console.screen();
  QY_FUZZ_CHECK(screen.Row() >= screen.RegionTop() && screen.Row() <= screen.RegionBottom());
  QY_FUZZ_CHECK(screen.Column() >= 1 && screen.Column() <= qy::kPendingWrap);
  return 0;
}
