// The sealed-entry reader on any bytes, fed in pieces of any size. The first byte picks
// the way: even, the rest is the file as it is; odd, the rest is cut into texts that are
// sealed into a real file (so that the fuzzer reaches the messages that open), which
// then has one byte altered and is cut off where the input says. Whatever the file, the
// reader never gives more text than the file could hold, never reports an end before
// the text it gave, and gives exactly the texts sealed when nothing was altered.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "seal/key_file.h"
#include "seal/sealed_entry.h"

namespace {

const qy::seal::Secret& Key() {
  static const qy::seal::Secret key = [] {
    qy::seal::Secret made(qy::seal::kDataKeyBytes);
    for (size_t i = 0; i < made.size(); ++i) made.data()[i] = static_cast<unsigned char>(i * 7);
    return made;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int way = data[0];
  const size_t piece = 1 + data[1] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string file;
  std::string sealed_text;
  bool altered = true;
  if (way % 2 == 0) {
    file.assign(rest);
  } else {
    // Texts of 0 to 255 bytes, each after its length byte; a length of 255 starts a new visit.
    const size_t alter_at = static_cast<unsigned char>(rest[0]) * 7u;
    const size_t cut_from_end = static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    qy::seal::EntrySealer* sealer = nullptr;
    std::string visits;
    while (!rest.empty()) {
      const size_t length = static_cast<unsigned char>(rest[0]);
      rest.remove_prefix(1);
      const std::string_view text = rest.substr(0, length == 255 ? 0 : length);
      rest.remove_prefix(text.size());
      if (sealer == nullptr || length == 255) {
        delete sealer;
        sealer = new qy::seal::EntrySealer(Key(), "03-05-93");
      }
      sealer->Seal(text, false, file);
      sealed_text.append(text);
    }
    delete sealer;
    if (alter_at < file.size() && way & 2) {
      file[alter_at] = static_cast<char>(file[alter_at] ^ (way | 1));
    } else if (cut_from_end > 0 && cut_from_end <= file.size() && way & 4) {
      file.resize(file.size() - cut_from_end);
    } else {
      altered = false;
    }
  }
  std::string text;
  qy::seal::EntryUnsealer unsealer(Key(), "03-05-93", [&](std::string_view got) {
    QY_FUZZ_CHECK(got.size() <= qy::seal::kMaxMessageText);
    text.append(got);
  });
  for (size_t at = 0; at < file.size(); at += piece) {
    unsealer.Feed(std::string_view(file).substr(at, piece));
  }
  const qy::seal::EntryEnd end = unsealer.Finish();
  QY_FUZZ_CHECK(text.size() + static_cast<size_t>(unsealer.Messages()) * 21 <= file.size());
  QY_FUZZ_CHECK(unsealer.WholeUpTo() <= static_cast<int64_t>(file.size()));
  if (end == qy::seal::EntryEnd::Damaged) {
    QY_FUZZ_CHECK(unsealer.DamagedAt() >= unsealer.WholeUpTo());
  }
  if (way % 2 == 1) {
    QY_FUZZ_CHECK(std::string_view(sealed_text).starts_with(text));
    if (!altered) QY_FUZZ_CHECK(end == qy::seal::EntryEnd::Whole && text == sealed_text);
  }
  return 0;
}
