// The date index as the store reads it and appends to it, over the file layer: the only
// user of the file layer's verbs for what lies beyond an end mark and for taking a line
// back.
//
// IndexScan reads it field by field on one input channel, on behind every byte 26 in
// its middle (each 26 closes a stretch, and the next stretch is read the same way): the
// lookups, the listing and the append's second look read the index through it.
// HeldIndex holds it on a channel for appending one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/field_reader.h"
#include "console/files.h"

namespace qy {

class IndexScan {
 public:
  // Reads `channel`, which is open for input on the index. When `watch_at` is given,
  // the scan notes how the content stands where a stretch of it ends at that offset.
  IndexScan(Files& files, int channel, std::optional<int64_t> watch_at = std::nullopt)
      : files_(files), channel_(channel), watch_at_(watch_at) {}

  // A field holds at most this many bytes: longer than any name a file can have, and
  // than any date that can be typed, so a longer one is never a date.
  static constexpr size_t kMaxField = 255;

  // The next field; none at the physical end (also when only spaces remain before it).
  // A field longer than kMaxField comes as its first kMaxField bytes, and Overlong().
  std::optional<std::string> Next();
  // The field Next gave last was longer than kMaxField.
  bool Overlong() const { return overlong_; }
  // How the content stood where a stretch ended at the watched offset: what a line
  // written there would run into. None when no stretch the scan passed ended there.
  std::optional<FieldTail> TailAtWatch() const { return tail_at_watch_; }

 private:
  Files& files_;
  int channel_;
  std::optional<int64_t> watch_at_;
  FieldTail tail_ = FieldTail::Fresh;
  std::optional<FieldTail> tail_at_watch_;
  bool overlong_ = false;
};

class HeldIndex {
 public:
  // Opens the index `name` for appending on `channel`, which is closed, with the write
  // position moved off any text behind an end mark, so that only end marks that close
  // the file are replaced. Fails as OpenFile does, leaving the channel closed.
  HeldIndex(Files& files, int channel, std::string_view name);
  // Lets the channel go when it is still open (on a way out by a failure).
  ~HeldIndex() { files_.Discard(channel_); }
  HeldIndex(const HeldIndex&) = delete;
  HeldIndex& operator=(const HeldIndex&) = delete;

  // The file offset at which the line will land.
  int64_t WriteAt() const { return write_at_; }
  // Writes `line` and 13 10, and brings them to the disk. Fails as writing and syncing
  // do; then TakeBack.
  void AddLine(std::string_view line);
  // Puts the file back as it was at the open, taking back whatever part of the line
  // reached it, and lets the channel go. Never fails: when that fails too, nothing more
  // can be done.
  void TakeBack();
  // Closes the channel; fails as CloseFile does.
  void Close() { files_.CloseFile(channel_); }
  // Closes the channel once the line is on the disk: a failing close lets it go.
  void CloseAfterLine();

 private:
  Files& files_;
  int channel_;
  int64_t write_at_ = 0;
};

}  // namespace qy
