// Bounded fuzzing of the key decoder (a fixed seed and count, so every run is the same):
// random bytes, with the pause after any of them, in both character sets. Nothing
// crashes; every key is a PC code (none, one byte, or byte 0 and an extended code); a
// pause always ends what is pending; and whatever came before, a key typed after the
// pause comes out as itself.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace qy {
namespace {

constexpr int kCases = 3000;

// Bytes a terminal sends, weighted towards the ones that open and shape sequences.
uint8_t RandomByte(std::mt19937& random) {
  static constexpr uint8_t kShaping[] = {0x1b, '[', 'O', 'P', ';', '?',  '~',  'u',  '$', 'q',
                                         '\\', '1', '2', '5', '9', 0x9b, 0xc3, 0xe2, 0x80};
  std::uniform_int_distribution<int> pick(0, 3);
  if (pick(random) == 0) {
    return kShaping[std::uniform_int_distribution<size_t>(0, std::size(kShaping) - 1)(random)];
  }
  return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
}

::testing::AssertionResult IsPcCode(const std::string& key) {
  if (key.size() <= 1) return ::testing::AssertionSuccess();
  if (key.size() == 2 && key[0] == '\0') return ::testing::AssertionSuccess();
  std::string shown;
  for (unsigned char byte : key) shown += std::to_string(byte) + " ";
  return ::testing::AssertionFailure() << "not a PC key code: " << shown;
}

TEST(FuzzKeyDecoder, RandomBytesGiveOnlyPcCodesAndNeverEatTheNextKey) {
  std::mt19937 random(20240611);
  std::array<char32_t, 128> latin1{};
  for (int i = 0; i < 128; ++i) latin1[i] = static_cast<char32_t>(i + 128 >= 0xa0 ? i + 128 : 0);
  size_t keys_seen = 0;
  for (int n = 0; n < kCases; ++n) {
    const bool eight_bit = n % 2 == 1;
    KeyDecoder decoder = eight_bit ? KeyDecoder(latin1) : KeyDecoder();
    const int length = std::uniform_int_distribution<int>(1, 64)(random);
    std::string bytes;
    for (int i = 0; i < length; ++i) {
      const uint8_t byte = RandomByte(random);
      bytes.push_back(static_cast<char>(byte));
      decoder.Add(byte);
      if (std::uniform_int_distribution<int>(0, 9)(random) == 0) decoder.Timeout();
    }
    decoder.Timeout();
    SCOPED_TRACE(testing::Message() << "case " << n << (eight_bit ? " (8-bit)" : ""));
    ASSERT_FALSE(decoder.Pending()) << "the pause ends every sequence";
    for (const std::string& key : decoder.TakeKeys()) {
      EXPECT_TRUE(IsPcCode(key));
      ++keys_seen;
    }
    decoder.TakeReplies();
    // Whatever came before, a key typed after the pause is that key and only that.
    decoder.Add('q');
    EXPECT_EQ(decoder.TakeKeys(), std::vector<std::string>{"q"});
    EXPECT_FALSE(decoder.HasReplies());
  }
  EXPECT_GT(keys_seen, static_cast<size_t>(kCases)) << "the cases gave hardly any keys";
}

// Plain printable ASCII, split at random between reads, is one key per byte, as typed.
TEST(FuzzKeyDecoder, PrintableTextComesOutByteForByte) {
  std::mt19937 random(7);
  for (int n = 0; n < 500; ++n) {
    KeyDecoder decoder;
    std::string text;
    const int length = std::uniform_int_distribution<int>(1, 200)(random);
    for (int i = 0; i < length; ++i) {
      text.push_back(static_cast<char>(std::uniform_int_distribution<int>(32, 126)(random)));
    }
    size_t at = 0;
    std::vector<std::string> keys;
    while (at < text.size()) {
      const size_t part = std::uniform_int_distribution<size_t>(1, 16)(random);
      decoder.Add(std::string_view(text).substr(at, part));
      at += part;
      for (std::string& key : decoder.TakeKeys()) keys.push_back(std::move(key));
    }
    ASSERT_EQ(keys.size(), text.size()) << text;
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(keys[i], std::string(1, text[i]));
  }
}

}  // namespace
}  // namespace qy
