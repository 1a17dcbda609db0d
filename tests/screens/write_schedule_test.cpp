// The write schedule as a table of typing paces: keys at given times, one byte each,
// into a channel that writes a full 512-byte block when a further byte finds it full,
// driven exactly as the writer drives it (the time read once the queued keys are all
// taken, a timed wait cut short by the next key). Each case counts the write-outs and
// syncs and measures how long a byte waited in the channel; the promise is that none
// waits more than a second, and that typing that pauses is synced within half a second.
#include "screens/write_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qy {
namespace {

using Step = WriteSchedule::Step;

struct Outcome {
  int one_second_writes = 0;  // kWrite steps that carried bytes
  int block_writes = 0;       // full blocks written by a key's store
  int syncs = 0;              // kSync steps
  int empty_write_outs = 0;   // kWrite or kSync steps that found nothing held
  int timed_waits = 0;
  int clock_reads = 0;
  int64_t longest_wait_ms = 0;  // of a byte, from its key to the file
  int64_t last_sync_at = -1;
  size_t unwritten_at_end = 0;
};

// Runs keys typed at `key_times` (not decreasing) until the writer sleeps for good.
// The `refuse`-th write-out the schedule asks for (from 1) is refused, and so is every
// later one, as a channel that stalls.
Outcome Type(const std::vector<int64_t>& key_times, std::optional<int> refuse = std::nullopt) {
  constexpr size_t kBlock = 512;
  Outcome out;
  WriteSchedule schedule(0);
  std::deque<int64_t> held;  // the typing times of the held bytes, oldest first
  bool stalled = false;
  int write_outs = 0;
  int64_t now = 0;
  size_t next = 0;  // the next key not yet queued or taken
  const auto queued = [&] { return next < key_times.size() && key_times[next] <= now; };
  const auto reach_file = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      out.longest_wait_ms = std::max(out.longest_wait_ms, now - held.front());
      held.pop_front();
    }
  };
  const auto read_clock = [&] {
    ++out.clock_reads;
    return now;
  };
  for (;;) {
    if (schedule.TimeDue() && !queued()) schedule.KeysCameAt(read_clock());
    while (!queued()) {
      const Step step = schedule.Next(read_clock);
      if (step.kind == Step::kSleep) {
        if (next == key_times.size()) {
          out.unwritten_at_end = held.size();
          return out;
        }
        now = key_times[next];
        break;
      }
      if (step.kind == Step::kWait) {
        ++out.timed_waits;
        const int64_t until = now + step.ms;  // or the next key, if it comes first
        now = next < key_times.size() ? std::min(until, key_times[next]) : until;
        continue;
      }
      EXPECT_EQ(step.ms, now) << "a write-out is asked for at the time it was told";
      if (stalled || (refuse && ++write_outs >= *refuse)) {
        stalled = true;
        schedule.Refused();
      } else {
        if (held.empty()) ++out.empty_write_outs;
        if (step.kind == Step::kSync) {
          ++out.syncs;
          out.last_sync_at = now;
        } else if (!held.empty()) {
          ++out.one_second_writes;
        }
        reach_file(held.size());
      }
      schedule.Written(step, held.size());
    }
    ++next;
    schedule.KeyTaken();
    if (!stalled && held.size() == kBlock) {
      ++out.block_writes;
      reach_file(kBlock);
    }
    held.push_back(now);
    schedule.Stored(held.size());
  }
}

std::vector<int64_t> Paced(int keys, int64_t gap_ms, int64_t from = 0) {
  std::vector<int64_t> times;
  for (int i = 0; i < keys; ++i) times.push_back(from + i * gap_ms);
  return times;
}

TEST(WriteSchedule, EveryByteReachesTheFileWithinASecondAndAPauseIsSynced) {
  struct Case {
    const char* name;
    std::vector<int64_t> keys;
    int one_second_writes;
    int block_writes;
    int syncs;
    int64_t longest_wait_ms;
    int clock_reads;  // a typed key reads the clock once; a wait's wake once more
  };
  std::vector<int64_t> two_bursts = Paced(700, 0);
  const std::vector<int64_t> later = Paced(300, 0, 2000);
  two_bursts.insert(two_bursts.end(), later.begin(), later.end());
  const std::vector<Case> cases = {
      // The pause write, half a second after the last key, syncs the three.
      {"three keys 100 ms apart, then a pause", Paced(3, 100), 0, 0, 1, 700, 3 + 1},
      // Gaps over half a second: every key is written and synced on its own.
      {"a key every 600 ms", Paced(5, 600), 0, 0, 5, 500, 5 + 5},
      // Never a pause: the bytes go out once the oldest has waited a second, every
      // 1.2 s (the first key after a write starts the next second); the last pause
      // finds nothing left but the sync.
      // After a write the clock is read once more, for the wait up to the pause.
      {"a key every 300 ms for 12 s", Paced(40, 300), 10, 0, 1, 1000, 40 + 10 * 2 + 1},
      {"a key every 450 ms", Paced(12, 450), 4, 0, 1, 1000, 12 + 4 * 2 + 1},
      // A burst is one moment: two full blocks on the way, the rest at the pause.
      {"a burst of 1100 keys", Paced(1100, 0), 0, 2, 1, 500, 1 + 1},
      // A full block written on the way starts the second of the bytes behind it anew.
      {"a key every millisecond for 1.5 s", Paced(1500, 1), 0, 2, 1, 975, 1500 + 1},
      {"two bursts two seconds apart", two_bursts, 0, 1, 2, 500, 2 + 2},
      {"no key at all", {}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Type(c.keys);
    EXPECT_EQ(out.one_second_writes, c.one_second_writes);
    EXPECT_EQ(out.block_writes, c.block_writes);
    EXPECT_EQ(out.syncs, c.syncs);
    EXPECT_EQ(out.longest_wait_ms, c.longest_wait_ms);
    EXPECT_EQ(out.clock_reads, c.clock_reads);
    EXPECT_EQ(out.unwritten_at_end, 0u);
    if (!c.keys.empty()) {
      EXPECT_EQ(out.last_sync_at, c.keys.back() + WriteSchedule::kPauseMs);
    }
  }
}

// Whatever the pace, no byte waits more than a second (a block write that empties the
// channel early only shortens waits), and the writer ends asleep with nothing held.
TEST(WriteSchedule, TheSecondHoldsAtEveryPace) {
  for (int64_t gap : {1, 10, 50, 100, 250, 333, 499, 500, 501, 999, 1000, 1001, 2500}) {
    SCOPED_TRACE(testing::Message() << "a key every " << gap << " ms");
    const Outcome out = Type(Paced(1500, gap));
    EXPECT_LE(out.longest_wait_ms, WriteSchedule::kHeldAtMostMs);
    EXPECT_EQ(out.unwritten_at_end, 0u);
    // A key that comes at the pause's very time is taken first, so 500 ms is no pause.
    EXPECT_LE(out.empty_write_outs, gap <= WriteSchedule::kPauseMs ? 1 : 0)
        << "only the last pause may find nothing to write";
  }
}

// A write-out the disk refuses ends the write-outs of the visit: the writer sleeps
// without a deadline from then on, and every byte stays held for Esc.
TEST(WriteSchedule, AfterARefusedWriteOutTheWriterSleepsUntilEsc) {
  struct Case {
    const char* name;
    std::vector<int64_t> keys;
    int refuse;
    int syncs;
    size_t held_at_end;
  };
  const std::vector<Case> cases = {
      {"the first pause write", Paced(10, 100), 1, 0, 10},
      {"the second pause write", Paced(10, 700), 2, 1, 9},
      {"a one-second write while typing", Paced(20, 300), 1, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Type(c.keys, c.refuse);
    EXPECT_EQ(out.syncs, c.syncs);
    EXPECT_EQ(out.unwritten_at_end, c.held_at_end);
    EXPECT_EQ(out.one_second_writes, 0);
  }
}

}  // namespace
}  // namespace qy
