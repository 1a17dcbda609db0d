// Typed text that the entry file would not take is never dropped: when the writer ends
// (or the program must end) while a writing channel still holds bytes the disk refused,
// they go to a rescue file of their own, outside the data directory, and the user is
// told where. The rescue file's home and its operating-system calls live in the
// platform layer; the screens see only this interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qy {

class Files;

struct RescueOutcome {
  bool saved = false;
  std::string path;    // the file the bytes are in, when saved
  std::string reason;  // why they could not be saved anywhere, for the user
};

class Rescue {
 public:
  virtual ~Rescue() = default;
  // Writes `bytes` into a new file named after `date`, never over an earlier one, and
  // brings it to the disk. Never throws.
  virtual RescueOutcome Save(std::string_view date, std::string_view bytes) = 0;
};

// What became of the bytes a writing channel still held when it was let go.
struct Unstored {
  size_t bytes = 0;  // typed bytes that did not reach the entry file
  bool rescue_tried = false;
  RescueOutcome rescue;  // where they went (when a rescue was tried)
};

// Takes the bytes `channel` still holds, lets the channel go, and hands the bytes to
// `rescue` (when there is one) under `date`. A channel that is not open, or holds
// nothing, is only let go. Never throws.
Unstored RescueUnwritten(Files& files, int channel, Rescue* rescue, std::string_view date);

// "1 typed byte" or "N typed bytes": how the writer's last screen and the program's
// closing note count what could not be stored.
std::string TypedBytes(size_t count);

}  // namespace qy
