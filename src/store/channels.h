// The channels the store opens, and the screens and the commands then read or write:
// channel 1 holds the entry file being written or read, and the index while it is read
// for a lookup or a listing; the index's append holds it on channel 2.
#pragma once

namespace qy {

inline constexpr int kDiaryChannel = 1;
inline constexpr int kIndexChannel = 2;

}  // namespace qy
