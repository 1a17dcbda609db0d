#pragma once

// The functions a typed key runs through, from the wake to its echo and on to the
// next wait, each go in a section whose name gives its place on that path; the link
// sorts those sections by name, so the path's code lies together and in that order
// (on two pages up to the echo). After the sleep between keys each page of code a key
// touches was measured at about 800 cycles, each line of code or data at about 100,
// so the echo comes sooner the fewer of them it needs. The same functions are
// compiled for speed (hot). Places: 1x up to the echo's write, 3x after it.
#define QY_KEY_PATH(place) [[gnu::hot, gnu::section(".text.sorted.qy_key." place)]]

// What every start runs outside the diary's own layers (the command line is read before
// anything else), placed beside the key path rather than among the commands' code.
#define QY_START_PATH [[gnu::section(".text.sorted.qy_start")]]

namespace qy {

// Asks for the cache line at `at` without waiting for it (and without a fault where it
// is no memory). Used once input is known to be there, before the read that takes it:
// the lines the echo is going to need come in while the kernel copies the bytes,
// instead of one after another as the path meets them.
inline void WarmLine(const void* at) { __builtin_prefetch(at, 1, 3); }

}  // namespace qy
