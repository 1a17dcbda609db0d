// Where the runner and the programs it measures run. Left to the scheduler, each program
// started lands on some CPU and stays there, and identical programs side by side differ
// in echo latency by several per cent by their CPU alone. So every measured program is
// started on one CPU, the same for all, and the runner keeps to another.
#pragma once

#include <string>

namespace qy::bench {

// Takes the last two CPUs the runner may run on, the last for the programs and the one
// before it for the runner, and moves the runner to its own. Nothing when fewer than two
// are allowed (the runner stays unpinned); false with `error` when the runner's
// affinity can be neither read nor set (it stays unpinned as well).
bool PinRunner(std::string& error);

// "programs on CPU 14, the runner on CPU 13", or "not pinned".
std::string CpuPlacement();

// Where a program started while a SpawnCpu lives runs: on the programs' CPU, or on any
// CPU the runner was allowed before it pinned itself (for the callgrind runs, which
// count instructions and need no CPU of their own).
enum class SpawnOn { ProgramsCpu, AnyCpu };

// While one lives the runner runs where the program it starts is to run, so the program
// has that from the fork on; afterwards the runner is back on its own CPU. Does nothing
// when the runner is not pinned.
class SpawnCpu {
 public:
  explicit SpawnCpu(SpawnOn where);
  ~SpawnCpu();
  SpawnCpu(const SpawnCpu&) = delete;
  SpawnCpu& operator=(const SpawnCpu&) = delete;
};

}  // namespace qy::bench
