// When the typed bytes the entry channel holds go to the file, and when they are synced
// to the disk: a pure rule, told when keys come and what the channel holds, answering
// whether to sleep, wait, write out or write out and sync. It knows no file, terminal or
// clock; the writer acts on its answers.
//
// The rule. Typed bytes the channel holds reach the file when no key has come for
// kPauseMs (the pause write), and are synced to the disk then; while keys keep coming,
// the bytes that have waited kHeldAtMostMs are written out all the same (the one-second
// write, not synced). So a crash loses at most the last second's keys. Half a second
// is longer than the gaps of steady typing (even at 40 words a minute a key comes every
// 300 ms), so typing is not broken up by writes and syncs, and it leaves the other half
// of the second for the write and the sync. Once the channel has written out what it
// holds and synced it, the writer sleeps without a deadline until the next key.
//
// The other write-outs of a visit are the file layer's own: a full 512-byte block when a
// further byte finds it full (the key's store does that), the close at Esc, and the close
// of every channel when the program ends (a hang-up or a terminate signal). The
// schedule only hears of their result, through the bytes the channel holds afterwards.
//
// After a write-out the disk refused, nothing more is written while typing: the channel
// collects every further byte until Esc tries again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qy {

class WriteSchedule {
 public:
  static constexpr int64_t kPauseMs = 500;
  static constexpr int64_t kHeldAtMostMs = 1000;

  // What the writer does next, when no key is queued.
  struct Step {
    enum Kind : uint8_t {
      kSleep,  // nothing is due: sleep until a key comes
      kWait,   // sleep until a key comes, or for `ms` at most, then ask again
      kWrite,  // write out what the channel holds (the one-second write)
      kSync,   // write it out and sync it (the pause write)
    };
    Kind kind;
    int64_t ms;  // kWait: how long; kWrite, kSync: the time now, for Written
  };

  // `held`: the bytes the channel holds when typing begins.
  explicit WriteSchedule(size_t held) : held_(held) {}

  // A key was taken from the queue (any key: one that is not stored still puts the
  // pause off). Its time is read once the keys taken together are all shown.
  void KeyTaken() {
    pause_due_ = true;
    clock_read_ = false;
    time_due_ = true;
  }
  // The key's bytes were stored; the channel now holds `held` bytes. Held bytes that
  // began with this key (or whose older part went out with it as a block) count their
  // second from this key's time.
  void Stored(size_t held) {
    if (held_ == 0 || held <= held_) held_began_ = true;
    held_ = held;
  }
  // Keys were taken whose time is not known yet.
  bool TimeDue() const { return time_due_; }
  // The keys taken so far came at `now` (keys taken together, a paste, are one moment).
  void KeysCameAt(int64_t now) {
    last_key_at_ = now;
    if (held_began_) held_since_ = now;
    time_due_ = held_began_ = false;
  }
  // A write-out was refused: nothing more is written while typing.
  void Refused() { stalled_ = true; }

  // What to do when no key is queued. `read_clock` gives the time; right after a key
  // the time is that key's and the clock is not read, so a typed key reads it once.
  template <typename ReadClock>
  Step Next(ReadClock&& read_clock) {
    if (!pause_due_ || stalled_) return {Step::kSleep, 0};
    return Due(clock_read_ ? read_clock() : last_key_at_);
  }
  // The same at a time read from the clock (for a wait that is not the writer's own,
  // such as a bell's): later answers read the clock too.
  Step At(int64_t now) {
    if (!pause_due_ || stalled_) return {Step::kSleep, 0};
    clock_read_ = true;
    return Due(now);
  }
  // The write-out that `step` asked for was made (or refused) at `step.ms`; the channel
  // now holds `held` bytes.
  void Written(Step step, size_t held) {
    if (step.kind == Step::kSync) pause_due_ = false;
    held_ = held;
    held_since_ = step.ms;
  }

 private:
  Step Due(int64_t now) {
    const int64_t pause_at = last_key_at_ + kPauseMs;
    const int64_t write_at = held_ > 0 ? std::min(pause_at, held_since_ + kHeldAtMostMs) : pause_at;
    if (now < write_at) {
      clock_read_ = true;
      return {Step::kWait, write_at - now};
    }
    return {now >= pause_at ? Step::kSync : Step::kWrite, now};
  }

  size_t held_;              // the bytes the channel holds, as last told
  int64_t last_key_at_ = 0;  // when the last keys came
  int64_t held_since_ = 0;   // when the oldest byte the channel holds was typed
  bool pause_due_ = false;   // keys came since the last pause's write
  bool clock_read_ = false;  // a timed wait since the last key: the time is the clock's
  bool time_due_ = false;    // keys were taken whose time is not known yet
  bool held_began_ = false;  // and the held bytes began with one of them
  bool stalled_ = false;     // a write-out was refused
};

}  // namespace qy
