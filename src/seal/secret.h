// Secrets in memory: the passphrase, the keys and the text they open live in buffers of
// libsodium's guarded memory (sodium_malloc: pages of their own, locked out of swap
// where the system allows, fenced by guard pages) and are wiped when let go.
//
// A program that holds a key asks KeepSecretsOutOfCoreDumps first: no core dump is
// written for the rest of its run, and other programs of the same user cannot read its
// memory through ptrace or /proc.
#pragma once

#include <cstddef>
#include <string_view>

namespace qy::seal {

// Starts libsodium (once; later calls do nothing). False when it cannot start; nothing
// here may be used then.
bool StartSodium();

// No core dump from now on (RLIMIT_CORE 0, and PR_SET_DUMPABLE 0, which also keeps
// other programs of the same user from reading this one's memory). False when either
// could not be set.
bool KeepSecretsOutOfCoreDumps();

// A fixed-size buffer in guarded memory, wiped and freed with the object. Move-only.
class Secret {
 public:
  Secret() = default;
  // Throws std::bad_alloc when the memory cannot be had. The bytes start as zeros.
  explicit Secret(size_t size);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view View() const { return {reinterpret_cast<const char*>(data_), size_}; }
  std::string_view View(size_t length) const {
    return {reinterpret_cast<const char*>(data_), length};
  }
  // Wipes the bytes (they stay allocated).
  void Wipe();

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// A passphrase as typed: up to kMaxPassphrase bytes in guarded memory.
class Passphrase {
 public:
  static constexpr size_t kMaxPassphrase = 1024;
  Passphrase() : bytes_(kMaxPassphrase) {}
  // False (and nothing added) when the passphrase is full.
  bool Add(char byte);
  // Takes the last byte back; false when there is none.
  bool TakeBack();
  void Clear();
  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view View() const { return bytes_.View(length_); }
  bool operator==(const Passphrase& other) const;

 private:
  Secret bytes_;
  size_t length_ = 0;
};

}  // namespace qy::seal
