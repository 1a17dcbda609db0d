/*
 * Takes the time for waits from the monotonic clock, which setting the date does not move, and
 * dates from local time.
 */
#include "platform/system_clock.h"

#include <time.h>

#include "console/key_path.h"

namespace qy {

QY_KEY_PATH(QY_PLACE_CLOCK) int64_t SystemClock::NowMs() { return MonotonicMs(); }

CivilDate SystemClock::Today() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace qy
