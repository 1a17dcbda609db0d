// The key file: the exact bytes for fixed inputs, the passphrase that opens it and those
// that do not, and what each kind of alteration is told as.
#include "seal/key_file.h"
#include "seal/sodium.h"

#include <gtest/gtest.h>

#include <string>

namespace qy::seal {
namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

Secret CountingKey() {
  Secret key(kDataKeyBytes);
  for (size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<unsigned char>(i);
  return key;
}

std::string Counting(int first, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(first + i));
  return bytes;
}

// Written once by this program (the same inputs as tests/data/sealed/qykey.dat).
constexpr std::string_view kKnownKeyFile =
    "51594b45590d0a1a01020000010000000020000000000000a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4"
    "b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c748efcf194b45ccda5f26aee1cb3f84065e3d4a1028ace277eb0b"
    "b556fdfb516a712a3eea71c33443545dc334bc15d1f9";

TEST(KeyFile, FixedInputsGiveTheKnownBytes) {
  const std::string file = MakeKeyFile("correct horse battery", CountingKey(), CheapestKeyCost(),
                                       Counting(0xa0, kSaltBytes), Counting(0xb0, kKeyNonceBytes));
  EXPECT_EQ(file, FromHex(kKnownKeyFile));
  EXPECT_EQ(file.size(), kKeyFileBytes);
}

TEST(KeyFile, OpensWithItsPassphraseOnly) {
  const Secret key = NewDataKey();
  const std::string file = MakeKeyFile("pass phrase", key, CheapestKeyCost());
  Secret opened;
  ASSERT_EQ(OpenKeyFile(file, "pass phrase", opened), KeyFileOpening::Opened);
  ASSERT_EQ(opened.size(), kDataKeyBytes);
  EXPECT_EQ(Na().memcmp(opened.data(), key.data(), kDataKeyBytes), 0);
  for (std::string_view wrong : {"pass phras", "pass phrase ", "Pass phrase", ""}) {
    Secret none;
    EXPECT_EQ(OpenKeyFile(file, wrong, none), KeyFileOpening::WrongPassphrase) << wrong;
    EXPECT_EQ(none.size(), 0u);
  }
  // Each new file has its own salt and nonce.
  const std::string again = MakeKeyFile("pass phrase", key, CheapestKeyCost());
  EXPECT_NE(file.substr(24, 40), again.substr(24, 40));
}

TEST(KeyFile, AlterationsAreToldApart) {
  const std::string file = MakeKeyFile("p", CountingKey(), CheapestKeyCost());
  struct Case {
    size_t at;
    char value;
    KeyFileOpening expected;
  };
  const Case cases[] = {
      {0, 'q', KeyFileOpening::NotAKeyFile},
      {8, 2, KeyFileOpening::UnknownVersion},       // a newer format
      {9, 1, KeyFileOpening::UnknownVersion},       // Argon2i
      {10, 1, KeyFileOpening::UnknownVersion},      // the zero field
      {15, 0x7f, KeyFileOpening::TooCostly},        // 2 billion passes
      {22, 0x01, KeyFileOpening::TooCostly},        // 281 TB of memory
      {12, 2, KeyFileOpening::WrongPassphrase},     // a cost in range, but not the one sealed
      {30, 'x', KeyFileOpening::WrongPassphrase},   // the salt
      {50, 'x', KeyFileOpening::WrongPassphrase},   // the nonce
      {70, 'x', KeyFileOpening::WrongPassphrase},   // the sealed key
      {111, 'x', KeyFileOpening::WrongPassphrase},  // its tag
  };
  for (const Case& c : cases) {
    std::string altered = file;
    // A random byte (salt, nonce, sealed key) may hold the value already: then another.
    altered[c.at] = altered[c.at] == c.value ? static_cast<char>(c.value ^ 1) : c.value;
    Secret key;
    EXPECT_EQ(OpenKeyFile(altered, "p", key), c.expected) << c.at;
  }
  Secret key;
  EXPECT_EQ(OpenKeyFile(file.substr(0, 111), "p", key), KeyFileOpening::NotAKeyFile);
  EXPECT_EQ(OpenKeyFile(file + "x", "p", key), KeyFileOpening::NotAKeyFile);
}

TEST(Passphrase, TypedBytesComparedWhole) {
  Passphrase first;
  Passphrase second;
  for (char c : std::string("abc")) first.Add(c);
  for (char c : std::string("abd")) second.Add(c);
  EXPECT_FALSE(first == second);
  EXPECT_TRUE(second.TakeBack());
  second.Add('c');
  EXPECT_TRUE(first == second);
  EXPECT_EQ(first.View(), "abc");
  first.Clear();
  EXPECT_TRUE(first.empty());
  EXPECT_FALSE(first.TakeBack());
  for (size_t i = 0; i < Passphrase::kMaxPassphrase; ++i) ASSERT_TRUE(first.Add('x'));
  EXPECT_FALSE(first.Add('x'));
}

}  // namespace
}  // namespace qy::seal
