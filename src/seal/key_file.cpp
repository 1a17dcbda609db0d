/*
 * Builds and opens the small file that keeps an encrypted diary's data key sealed under a
 * passphrase. Making one runs from passphrase, salt and cost through Derive to a wrapping key,
 * which then seals the data key with the file's first 40 bytes bound to it. Opening walks the same
 * way back, but checks size, magic, version and cost before any derivation. Both directions read
 * and write fields at the offsets below, so they must change together.
 */
#include "seal/key_file.h"

#include <cstring>
#include <new>

#include "seal/sodium.h"

namespace qy::seal {

namespace {

constexpr std::string_view kMagic("QYKEY\r\n\x1a", 8);
// Each offset is the end of the field before it: the salt at 24 takes 16 bytes, so the nonce
// starts at 40, and its 24 bytes put the sealed key at 64.
constexpr size_t kVersionAt = 8;
constexpr size_t kAlgorithmAt = 9;
constexpr size_t kOpsAt = 12;
constexpr size_t kMemoryAt = 16;
constexpr size_t kSaltAt = 24;
constexpr size_t kNonceAt = 40;
constexpr size_t kSealedAt = 64;
// The sealed key is 32 bytes of ciphertext and a 16-byte tag, 48 in all, which makes 64 + 48 = 112
// for the whole file.
constexpr size_t kSealedBytes = kDataKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kSealedAt + kSealedBytes == kKeyFileBytes);
// The header spells these sizes as plain numbers so that it needs no libsodium; the build stops
// here if they and the library ever differ.
static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);
static_assert(kKeyNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kDataKeyBytes == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(kDataKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// Stores the lowest byte first and overwrites in place, so `out` must already reach `at + bytes`.
// A memory cost of 256 MiB (0x10000000) in 8 bytes becomes 00 00 00 10 00 00 00 00.
void PutLittle(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint64_t GetLittle(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // The step through unsigned char matters: a plain char of 0x80 or more may be negative and
    // would smear ones over the higher bytes.
    value |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return value;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The cost is read from the file before anything proves it genuine, so these bounds keep an
// altered file from demanding huge amounts of memory or time.
bool Acceptable(KeyCost cost) {
  return cost.ops >= crypto_pwhash_OPSLIMIT_MIN && cost.ops <= crypto_pwhash_OPSLIMIT_SENSITIVE &&
         cost.memory >= crypto_pwhash_MEMLIMIT_MIN &&
         cost.memory <= crypto_pwhash_MEMLIMIT_SENSITIVE;
}

// The key derived from the passphrase; false when Argon2id could not have its memory.
bool Derive(std::string_view passphrase, std::string_view salt, KeyCost cost, Secret& key) {
  // The derived key goes straight into a Secret, and the caller's `key` is replaced even when the
  // derivation then fails.
  key = Secret(kDataKeyBytes);
  return Na().pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), Bytes(salt),
                     cost.ops, static_cast<size_t>(cost.memory), crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

KeyCost DiaryKeyCost() {
  return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

KeyCost CheapestKeyCost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

Secret NewDataKey() {
  Secret key(kDataKeyBytes);
  Na().aead_keygen(key.data());
  return key;
}

// A fresh salt and nonce on every call mean that the same passphrase and data key still give a
// different file each time.
std::string MakeKeyFile(std::string_view passphrase, const Secret& data_key, KeyCost cost) {
  if (!StartSodium()) throw std::bad_alloc();
  char salt[kSaltBytes];
  char nonce[kKeyNonceBytes];
  Na().randombytes_buf(salt, sizeof salt);
  Na().randombytes_buf(nonce, sizeof nonce);
  return MakeKeyFile(passphrase, data_key, cost, {salt, sizeof salt}, {nonce, sizeof nonce});
}

std::string MakeKeyFile(std::string_view passphrase, const Secret& data_key, KeyCost cost,
                        std::string_view salt, std::string_view nonce) {
  if (!StartSodium() || data_key.size() != kDataKeyBytes || salt.size() != kSaltBytes ||
      nonce.size() != kKeyNonceBytes) {
    throw std::bad_alloc();
  }
  // Starting from zeros also fills the two reserved bytes at 10 and 11, which OpenKeyFile insists
  // are zero.
  std::string file(kKeyFileBytes, '\0');
  file.replace(0, kMagic.size(), kMagic);
  file[kVersionAt] = static_cast<char>(kKeyFileVersion);
  file[kAlgorithmAt] = static_cast<char>(crypto_pwhash_ALG_ARGON2ID13);
  PutLittle(file, kOpsAt, cost.ops, 4);
  PutLittle(file, kMemoryAt, cost.memory, 8);
  file.replace(kSaltAt, kSaltBytes, salt);
  file.replace(kNonceAt, kKeyNonceBytes, nonce);
  Secret wrapping;
  if (!Derive(passphrase, salt, cost, wrapping)) throw std::bad_alloc();
  unsigned long long sealed = 0;
  // The additional data is the first kNonceAt (40) bytes of the buffer being filled, so magic,
  // version, cost and salt must be in place before this call. The output starts at 64 and does not
  // overlap them.
  Na().aead_encrypt(reinterpret_cast<unsigned char*>(file.data() + kSealedAt), &sealed,
                    data_key.data(), data_key.size(), Bytes(file), kNonceAt, nullptr, Bytes(nonce),
                    wrapping.data());
  return file;
}

// Reads the stated cost without judging it; OpenKeyFile applies the limits.
KeyCost CostOf(std::string_view file) {
  if (file.size() != kKeyFileBytes || file.substr(0, kMagic.size()) != kMagic) return {};
  return {GetLittle(file, kOpsAt, 4), GetLittle(file, kMemoryAt, 8)};
}

KeyFileOpening OpenKeyFile(std::string_view file, std::string_view passphrase, Secret& data_key) {
  if (!StartSodium()) return KeyFileOpening::OutOfMemory;
  if (file.size() != kKeyFileBytes || file.substr(0, kMagic.size()) != kMagic) {
    return KeyFileOpening::NotAKeyFile;
  }
  // These checks come before the derivation, so that a foreign format is told apart from a wrong
  // passphrase and costs no Argon2id run.
  if (static_cast<uint8_t>(file[kVersionAt]) != kKeyFileVersion ||
      file[kAlgorithmAt] != crypto_pwhash_ALG_ARGON2ID13 || file[10] != 0 || file[11] != 0) {
    return KeyFileOpening::UnknownVersion;
  }
  const KeyCost cost = CostOf(file);
  if (!Acceptable(cost)) return KeyFileOpening::TooCostly;
  Secret wrapping;
  if (!Derive(passphrase, file.substr(kSaltAt, kSaltBytes), cost, wrapping)) {
    return KeyFileOpening::OutOfMemory;
  }
  // Decrypts into a local key, so the caller's `data_key` stays as it was unless the file opens.
  Secret key(kDataKeyBytes);
  unsigned long long opened = 0;
  if (Na().aead_decrypt(key.data(), &opened, nullptr, Bytes(file.substr(kSealedAt)), kSealedBytes,
                        Bytes(file), kNonceAt, Bytes(file.substr(kNonceAt)),
                        wrapping.data()) != 0 ||
      opened != kDataKeyBytes) {
    // Authentication fails alike for a wrong passphrase and for changed bytes, so one answer has
    // to cover both.
    return KeyFileOpening::WrongPassphrase;
  }
  data_key = std::move(key);
  return KeyFileOpening::Opened;
}

std::string_view KeyFileProblem(KeyFileOpening opening) {
  switch (opening) {
    case KeyFileOpening::Opened:
      return "";
    case KeyFileOpening::WrongPassphrase:
      return "wrong passphrase";
    case KeyFileOpening::NotAKeyFile:
      return "qykey.dat is not a key file";
    case KeyFileOpening::UnknownVersion:
      return "qykey.dat is of a newer format than this program knows";
    case KeyFileOpening::TooCostly:
      return "qykey.dat asks for a key derivation outside the accepted limits";
    case KeyFileOpening::OutOfMemory:
      return "not enough memory to derive the key";
  }
  // Reached by a value outside the enumeration; the switch has no default, which lets compilers
  // warn when a new result lacks its line.
  return "";
}

}  // namespace qy::seal
