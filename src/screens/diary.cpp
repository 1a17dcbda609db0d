/*
 * Hands back a reference to last_key, which the next wait overwrites.
 */
#include "screens/diary.h"

#include "console/furniture.h"

namespace qy {

const std::string& WaitKey(Diary& diary) {
  diary.last_key = WaitKey(diary.console);
  return diary.last_key;
}

}  // namespace qy
