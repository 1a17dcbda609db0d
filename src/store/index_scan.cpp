#include "store/index_scan.h"

namespace qy {

std::optional<std::string> IndexScan::Next() {
  for (;;) {
    if (files_.AtEnd(channel_)) {
      if (watch_at_ && files_.Position(channel_) == *watch_at_) tail_at_watch_ = tail_;
      if (!files_.PassEndMark(channel_)) return std::nullopt;
      tail_ = FieldTail::Fresh;
      continue;
    }
    FieldReader field(LineFeed::EndsLine);
    files_.FeedField(channel_, field);
    tail_ = field.Tail();  // Fresh when only spaces remained before this stretch ends
    if (!field.Empty()) return field.Value();
  }
}

}  // namespace qy
