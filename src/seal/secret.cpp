/*
 * Keeps secret bytes in memory from sodium_malloc that one Secret owns at a time, and builds the
 * typed passphrase on such a buffer. Making a Secret loads the library first, so the other methods
 * can call Na() whenever data_ is set. A Secret that was moved from holds null and size 0, which
 * the destructor and Wipe skip.
 */
#include "seal/secret.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <new>
#include <utility>

#include "seal/sodium.h"

namespace qy::seal {

bool StartSodium() { return LoadSodium() != nullptr; }

bool KeepSecretsOutOfCoreDumps() {
  const rlimit none{0, 0};
  // Both calls are made before the results are joined, so a failed first one does not skip the
  // second.
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}

Secret::Secret(size_t size) : size_(size) {
  if (!StartSodium()) throw std::bad_alloc();
  // Size 0 still takes one byte, while size_ stays 0.
  data_ = static_cast<unsigned char*>(Na().malloc(size == 0 ? 1 : size));
  if (data_ == nullptr) throw std::bad_alloc();
  Na().memzero(data_, size == 0 ? 1 : size);
}

Secret::~Secret() {
  if (data_ != nullptr) Na().free(data_);  // wipes before it frees
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) Na().free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Secret::Wipe() {
  if (data_ != nullptr) Na().memzero(data_, size_);
}

bool Passphrase::Add(char byte) {
  if (length_ == kMaxPassphrase) return false;
  bytes_.data()[length_++] = static_cast<unsigned char>(byte);
  return true;
}

bool Passphrase::TakeBack() {
  if (length_ == 0) return false;
  bytes_.data()[--length_] = 0;
  return true;
}

void Passphrase::Clear() {
  bytes_.Wipe();
  length_ = 0;
}

bool Passphrase::operator==(const Passphrase& other) const {
  // Equal lengths come first, since memcmp reads length_ bytes of both buffers; its time does not
  // depend on where they differ.
  return length_ == other.length_ &&
         (length_ == 0 || Na().memcmp(bytes_.data(), other.bytes_.data(), length_) == 0);
}

}  // namespace qy::seal
