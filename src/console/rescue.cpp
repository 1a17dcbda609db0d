/*
 * Salvages a channel's unwritten bytes, and words their count for the user's notes.
 */
#include "console/rescue.h"

#include "console/failure.h"
#include "console/files.h"

namespace qy {

Unstored RescueUnwritten(Files& files, int channel, Rescue* rescue, std::string_view date) {
  Unstored unstored;
  if (!files.IsOpen(channel)) return unstored;
  std::string bytes;
  try {
    bytes = files.TakeUnwritten(channel);
  } catch (const Failure&) {
    // An input channel holds no typed bytes.
  }
  // Comes after the taking, since the bytes are wanted first, and runs even when that threw a
  // Failure.
  files.Discard(channel);
  unstored.bytes = bytes.size();
  // With no rescue, the count stays set and rescue_tried false, which main's closing note tells as
  // "no rescue file".
  if (bytes.empty() || rescue == nullptr) return unstored;
  unstored.rescue_tried = true;
  unstored.rescue = rescue->Save(date, bytes);
  return unstored;
}

std::string TypedBytes(size_t count) {
  return std::to_string(count) + (count == 1 ? " typed byte" : " typed bytes");
}

}  // namespace qy
