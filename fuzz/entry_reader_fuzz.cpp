// The reader on any entry file, with a key at every page: it ends at its end prompt,
// rings once for each byte 7 of the content (so no byte after the first 26 is replayed)
// and leaves the file as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "screens/diary.h"
#include "screens/screens.h"
#include "support/faulty_file_system.h"
#include "support/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string entry(reinterpret_cast<const char*>(data), size);
  qy::FaultyFileSystem fs;  // the files held in memory
  fs.Files()["03-05-93"] = entry;
  qy::test::FakeClock clock;
  clock.SetToday({1993, 3, 5});
  qy::test::HeadlessTerminal terminal(clock);
  qy::Console console(terminal, clock);
  qy::Files files(fs);
  qy::Diary diary(console, files);
  terminal.Key("y");
  for (size_t i = 0; i <= size; ++i) terminal.Key("k");
  qy::EntryReader(diary);
  QY_FUZZ_CHECK(console.screen().Text(22, 30, 28) == "End Of File..Press a key....");
  const std::string content = entry.substr(0, entry.find('\x1a'));
  QY_FUZZ_CHECK(terminal.Bells() == std::count(content.begin(), content.end(), '\x07'));
  QY_FUZZ_CHECK(fs.Files()["03-05-93"] == entry);
  return 0;
}
