// ReadField and ReadByte on any file contents, through channel 1 and its 512-byte
// buffer. ReadByte delivers exactly the content (up to the first byte 26); the fields'
// stretches of the file follow each other without a gap or an overlap to the end of the
// content, and each value is made of its stretch's bytes in order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/files.h"
#include "fuzz/fuzz_check.h"
#include "support/faulty_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const size_t end = std::min(content.find('\x1a'), content.size());
  qy::FaultyFileSystem fs;  // the files held in memory
  fs.Files()["entry"] = content;
  qy::Files files(fs);

  files.OpenFile(qy::FileMode::Input, 1, "entry");
  std::string bytes;
  while (!files.AtEnd(1)) bytes += files.ReadByte(1);
  QY_FUZZ_CHECK(bytes == content.substr(0, end));
  files.CloseFile(1);

  files.OpenFile(qy::FileMode::Input, 1, "entry");
  int64_t at = 0;
  while (!files.AtEnd(1)) {
    QY_FUZZ_CHECK(files.Position(1) == at);
    std::string value;
    try {
      value = files.ReadField(1);
    } catch (const qy::InputPastEnd&) {
    }
    const int64_t next = files.Position(1);
    QY_FUZZ_CHECK(next > at && next <= static_cast<int64_t>(end));
    const std::string stretch =
        content.substr(static_cast<size_t>(at), static_cast<size_t>(next - at));
    size_t taken = 0;
    for (char byte : stretch) {
      if (taken < value.size() && byte == value[taken]) ++taken;
    }
    QY_FUZZ_CHECK(taken == value.size());
    QY_FUZZ_CHECK(value.find('\0') == std::string::npos);
    at = next;
  }
  QY_FUZZ_CHECK(at == static_cast<int64_t>(end));
  files.CloseFile(1);
  return 0;
}
