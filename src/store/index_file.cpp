/*
 * Reads the date index across its end marks and appends a line to it. The scan carries the last
 * field's tail forward until the stretch ends. An appended line is synced, then kept by closing or
 * undone by reverting.
 */
#include "store/index_file.h"

namespace qy {

std::optional<std::string> IndexScan::Next() {
  for (;;) {
    if (files_.AtEnd(channel_)) {
      // Noted before the reset below, which would make an open quote look Fresh.
      if (watch_at_ && files_.Position(channel_) == *watch_at_) tail_at_watch_ = tail_;
      if (!files_.PassEndMark(channel_)) return std::nullopt;
      tail_ = FieldTail::Fresh;
      continue;
    }
    FieldReader field(LineFeed::EndsLine, kMaxField);
    files_.FeedField(channel_, field);
    tail_ = field.Tail();  // Fresh when only spaces remained before this stretch ends
    if (!field.Empty()) {
      overlong_ = field.Overlong();
      return field.Value();
    }
  }
}

HeldIndex::HeldIndex(Files& files, int channel, std::string_view name)
    : files_(files), channel_(channel) {
  files_.OpenFile(FileMode::Append, channel_, name);
  try {
    files_.KeepTextBehindEndMark(channel_);
    write_at_ = files_.Position(channel_);
  } catch (...) {
    // No destructor runs when a constructor throws, so the channel is let go here.
    files_.Discard(channel_);
    throw;
  }
}

void HeldIndex::AddLine(std::string_view line) {
  files_.WriteText(channel_, line, Ending::NewLine);
  files_.Sync(channel_);
}

void HeldIndex::TakeBack() {
  if (!files_.IsOpen(channel_)) return;
  try {
    files_.Revert(channel_);
  } catch (const Failure&) {
  }
}

void HeldIndex::CloseAfterLine() {
  try {
    files_.CloseFile(channel_);
  } catch (const Failure&) {
    // AddLine has synced the line by now, so the failure is not passed on.
    files_.Discard(channel_);
  }
}

}  // namespace qy
