// The key file of an encrypted diary, qykey.dat in the diary's folder: its presence
// makes the diary encrypted. It holds the random data key that seals every entry,
// itself sealed by a key derived from the passphrase, so that a new passphrase rewrites
// this one small file and no entry.
//
// Layout (112 bytes, integers little-endian; docs/encryption.md has the whole story):
//
//   offset  size  field
//   ------  ----  -----------------------------------------------------------------
//        0     8  magic "QYKEY", 13, 10, 26
//        8     1  format version (1)
//        9     1  key derivation: crypto_pwhash_ALG_ARGON2ID13 (2)
//       10     2  zero
//       12     4  Argon2id opslimit
//       16     8  Argon2id memlimit, in bytes
//       24    16  Argon2id salt (random)
//       40    24  nonce (random) of crypto_aead_xchacha20poly1305_ietf
//       64    48  the 32-byte data key sealed with that nonce and the derived key, the
//                 first 40 bytes (magic to salt) as additional data
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "seal/secret.h"

namespace qy::seal {

inline constexpr std::string_view kKeyFileName = "qykey.dat";
inline constexpr size_t kKeyFileBytes = 112;
inline constexpr size_t kDataKeyBytes = 32;
inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kKeyNonceBytes = 24;
inline constexpr uint8_t kKeyFileVersion = 1;

// What Argon2id spends on a passphrase.
struct KeyCost {
  uint64_t ops = 0;
  uint64_t memory = 0;  // bytes
};

// libsodium's moderate limits (3 passes over 256 MiB): a third of a second here, paid
// once a start, and seven times the work of the interactive limits for someone
// guessing passphrases against a stolen key file.
KeyCost DiaryKeyCost();
// The smallest cost Argon2id takes: for tests only, where the cost is not the subject.
KeyCost CheapestKeyCost();

// A new random data key.
Secret NewDataKey();

// The key file sealing `data_key` under `passphrase`, with a fresh random salt and
// nonce. Throws std::bad_alloc when the derivation cannot have its memory.
std::string MakeKeyFile(std::string_view passphrase, const Secret& data_key, KeyCost cost);
// The same with the salt and nonce given (`salt` kSaltBytes, `nonce` kKeyNonceBytes):
// the same inputs always give the same file, for the known-answer test.
std::string MakeKeyFile(std::string_view passphrase, const Secret& data_key, KeyCost cost,
                        std::string_view salt, std::string_view nonce);

enum class KeyFileOpening {
  Opened,
  WrongPassphrase,  // the passphrase does not open the key (or the key file was altered)
  NotAKeyFile,      // too short, too long, or not the magic
  UnknownVersion,   // a format or a derivation this program does not know
  TooCostly,        // a cost outside what this program accepts (an altered file)
  OutOfMemory,      // the derivation could not have its memory
};

// Opens `file` (the key file's bytes) with `passphrase`; on Opened the data key is in
// `data_key` (kDataKeyBytes of guarded memory).
KeyFileOpening OpenKeyFile(std::string_view file, std::string_view passphrase, Secret& data_key);

// The cost a key file states (zeros for bytes that are not a key file).
KeyCost CostOf(std::string_view file);

// A line for the user telling why the key file did not open.
std::string_view KeyFileProblem(KeyFileOpening opening);

}  // namespace qy::seal
