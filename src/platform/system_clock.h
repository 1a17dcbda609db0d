// The machine's clock: a monotonic millisecond count for waits, and the local
// calendar date, read afresh at every call.
#pragma once

#include "console/machine.h"

namespace qy {

class SystemClock : public Clock {
 public:
  int64_t NowMs() override;
  CivilDate Today() override;
};

}  // namespace qy
