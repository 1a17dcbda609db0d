// Reading the date index field by field on one input channel, on behind every byte 26
// in its middle (each 26 closes a stretch, and the next stretch is read the same way).
// The store's lookups, its listing and the append's second look read the index through
// it; it is the only reader of the file layer's verbs for what lies beyond an end mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/field_reader.h"
#include "console/files.h"

namespace qy {

class IndexScan {
 public:
  // Reads `channel`, which is open for input on the index. When `watch_at` is given,
  // the scan notes how the content stands where a stretch of it ends at that offset.
  IndexScan(Files& files, int channel, std::optional<int64_t> watch_at = std::nullopt)
      : files_(files), channel_(channel), watch_at_(watch_at) {}

  // The next field; none at the physical end (also when only spaces remain before it).
  std::optional<std::string> Next();
  // How the content stood where a stretch ended at the watched offset: what a line
  // written there would run into. None when no stretch the scan passed ended there.
  std::optional<FieldTail> TailAtWatch() const { return tail_at_watch_; }

 private:
  Files& files_;
  int channel_;
  std::optional<int64_t> watch_at_;
  FieldTail tail_ = FieldTail::Fresh;
  std::optional<FieldTail> tail_at_watch_;
};

}  // namespace qy
