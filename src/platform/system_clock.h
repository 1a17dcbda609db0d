// The machine's clock: a monotonic millisecond count for waits, and the local
// calendar date, read afresh at every call.
#pragma once

#include <time.h>

#include <cstdint>

#include "console/machine.h"

namespace qy {

// The monotonic clock in milliseconds, the one way it is read (the clock's NowMs and the
// terminal's waits). Inline, so that each caller keeps its own place on the key path.
inline int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

class SystemClock : public Clock {
 public:
  int64_t NowMs() override;
  CivilDate Today() override;
};

}  // namespace qy
