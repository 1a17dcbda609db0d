// The key decoder on any bytes: the first byte picks the character set, a byte 0xff
// stands for the pause. Every key is a PC code, a pause ends every sequence, and a key
// typed after the pause comes out as itself.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::array<char32_t, 128> latin1{};
  for (int i = 0; i < 128; ++i) latin1[i] = static_cast<char32_t>(i + 128 >= 0xa0 ? i + 128 : 0);
  qy::KeyDecoder decoder = data[0] & 1 ? qy::KeyDecoder(latin1) : qy::KeyDecoder();
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xff) {
      decoder.Timeout();
      QY_FUZZ_CHECK(!decoder.Pending());
    } else {
      decoder.Add(data[i]);
    }
  }
  decoder.Timeout();
  QY_FUZZ_CHECK(!decoder.Pending());
  for (const std::string& key : decoder.TakeKeys()) {
    QY_FUZZ_CHECK(key.size() <= 1 || (key.size() == 2 && key[0] == '\0'));
  }
  decoder.TakeReplies();
  decoder.Add('q');
  const std::vector<std::string> after = decoder.TakeKeys();
  QY_FUZZ_CHECK(after.size() == 1 && after[0] == "q");
  return 0;
}
