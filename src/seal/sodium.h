// libsodium, loaded the first time an encrypted diary needs it: the library is opened by
// its soname (dlopen) and the few functions the diary uses are looked up by name, so a
// plain diary maps none of it, relocates none of it and never starts it. It stays the
// system's shared library, which the system's security updates reach. The library's
// header gives the types and constants.
#pragma once

#include <sodium.h>

namespace qy::seal {

// The functions of libsodium the diary calls.
struct Sodium {
  decltype(&::sodium_init) init;
  decltype(&::sodium_malloc) malloc;
  decltype(&::sodium_free) free;
  decltype(&::sodium_memzero) memzero;
  decltype(&::sodium_memcmp) memcmp;
  decltype(&::randombytes_buf) randombytes_buf;
  decltype(&::crypto_pwhash) pwhash;
  decltype(&::crypto_aead_xchacha20poly1305_ietf_keygen) aead_keygen;
  decltype(&::crypto_aead_xchacha20poly1305_ietf_encrypt) aead_encrypt;
  decltype(&::crypto_aead_xchacha20poly1305_ietf_decrypt) aead_decrypt;
  decltype(&::crypto_secretstream_xchacha20poly1305_init_push) stream_init_push;
  decltype(&::crypto_secretstream_xchacha20poly1305_push) stream_push;
  decltype(&::crypto_secretstream_xchacha20poly1305_init_pull) stream_init_pull;
  decltype(&::crypto_secretstream_xchacha20poly1305_pull) stream_pull;
};

// Opens and starts (sodium_init) the library the first time; later calls give the same
// answer. Null when it cannot be had: SodiumProblem() says why.
const Sodium* LoadSodium();

// Why LoadSodium failed, in a few words for the user ("" when it did not).
const char* SodiumProblem();

// The library, for code that already holds a Secret (whose making loaded it) or was
// told yes by StartSodium. Ends the program when it was never loaded: a fault.
const Sodium& Na();

}  // namespace qy::seal
