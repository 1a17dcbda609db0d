/*
 * Fills a table of function pointers from the shared library at run time and starts the library
 * before anyone gets the table. Library() keeps the outcome in a static, so success and failure
 * are both settled by the first call and a failed load is not tried again. LoadSodium,
 * SodiumProblem and Na all read that one result.
 */
#include "seal/sodium.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qy::seal {

namespace {

struct Loaded {
  Sodium functions{};
  bool ok = false;
  std::string problem;
};

// Function is deduced from the table's member, so the cast gives the looked-up address the exact
// type the library's header declares.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  void* found = dlsym(library, name);
  if (found == nullptr) return false;
  function = reinterpret_cast<Function>(found);
  return true;
}

Loaded Load() {
  Loaded loaded;
  // The handle is not closed after a successful load, because the pointers in the table are valid
  // only while the library stays mapped.
  void* library = dlopen(QY_SODIUM_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    loaded.problem = std::string("the cryptography library ") + QY_SODIUM_SONAME +
                     " cannot be loaded" + (why != nullptr ? std::string(": ") + why : "");
    return loaded;
  }
  Sodium& s = loaded.functions;
  // The chain stops at the first name that is missing; the table then stays partly filled, but ok
  // remains false and LoadSodium gives null.
  const bool found =
      Find(library, "sodium_init", s.init) && Find(library, "sodium_malloc", s.malloc) &&
      Find(library, "sodium_free", s.free) && Find(library, "sodium_memzero", s.memzero) &&
      Find(library, "sodium_memcmp", s.memcmp) &&
      Find(library, "randombytes_buf", s.randombytes_buf) &&
      Find(library, "crypto_pwhash", s.pwhash) &&
      Find(library, "crypto_aead_xchacha20poly1305_ietf_keygen", s.aead_keygen) &&
      Find(library, "crypto_aead_xchacha20poly1305_ietf_encrypt", s.aead_encrypt) &&
      Find(library, "crypto_aead_xchacha20poly1305_ietf_decrypt", s.aead_decrypt) &&
      Find(library, "crypto_secretstream_xchacha20poly1305_init_push", s.stream_init_push) &&
      Find(library, "crypto_secretstream_xchacha20poly1305_push", s.stream_push) &&
      Find(library, "crypto_secretstream_xchacha20poly1305_init_pull", s.stream_init_pull) &&
      Find(library, "crypto_secretstream_xchacha20poly1305_pull", s.stream_pull);
  if (!found) {
    loaded.problem = std::string("the cryptography library ") + QY_SODIUM_SONAME +
                     " lacks a function the diary needs";
    return loaded;
  }
  // sodium_init returns 1 when the library was already started, so only a negative result is a
  // failure.
  if (s.init() < 0) {
    loaded.problem = std::string("the cryptography library ") + QY_SODIUM_SONAME + " cannot start";
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

const Loaded& Library() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

const Sodium* LoadSodium() { return Library().ok ? &Library().functions : nullptr; }

const char* SodiumProblem() { return Library().problem.c_str(); }

const Sodium& Na() {
  const Sodium* sodium = LoadSodium();
  if (sodium == nullptr) {
    std::fprintf(stderr, "quillory: %s\n", SodiumProblem());
    std::abort();
  }
  return *sodium;
}

}  // namespace qy::seal
