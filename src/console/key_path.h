#pragma once

// The functions a typed key runs through, from the wake to its echo and on to the
// next wait, each go in a section whose name gives its place on that path; the link
// sorts those sections by name, so the path's code lies together and in that order
// (on two pages up to the echo). After the sleep between keys each page of code a key
// touches was measured at about 800 cycles, each line of code or data at about 100,
// so the echo comes sooner the fewer of them it needs. The same functions are
// compiled for speed (hot). Places: 1x up to the echo's write, 3x after it.
#define QY_KEY_PATH(place) [[gnu::hot, gnu::section(".text.sorted.qy_key." place)]]
