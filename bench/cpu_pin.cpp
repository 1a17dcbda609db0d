/*
 * Keeps one placement for the whole process, which PinRunner fills and the rest only reads.
 * PinRunner has to come before the first SpawnCpu, since both ends of a SpawnCpu do nothing until
 * `pinned` is set. A started program inherits the affinity its parent has at the fork, which is
 * why the runner itself moves and then moves back.
 */
#include "cpu_pin.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

#include "runner.h"

namespace qy::bench {

namespace {

struct Placement {
  bool pinned = false;
  int programs = -1;
  int runner = -1;
  cpu_set_t allowed{};  // the runner's CPUs before it pinned itself
};

Placement& State() {
  static Placement placement;
  return placement;
}

cpu_set_t OnlyCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return set;
}

bool RunOn(const cpu_set_t& set) { return sched_setaffinity(0, sizeof set, &set) == 0; }

}  // namespace

bool PinRunner(std::string& error) {
  Placement& state = State();
  if (sched_getaffinity(0, sizeof state.allowed, &state.allowed) != 0) {
    error = std::string("sched_getaffinity: ") + strerror(errno);
    return false;
  }
  // Goes from the highest CPU down: with 0 to 7 allowed, `programs` becomes 7 and `runner` 6. A
  // single CPU fills only `programs`.
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && state.runner < 0; --cpu) {
    if (!CPU_ISSET(cpu, &state.allowed)) continue;
    (state.programs < 0 ? state.programs : state.runner) = cpu;
  }
  if (state.runner < 0) return true;  // a single CPU: nothing to choose
  if (!RunOn(OnlyCpu(state.runner))) {
    error = std::string("sched_setaffinity: ") + strerror(errno);
    return false;
  }
  // Set only once the move has worked.
  state.pinned = true;
  return true;
}

std::string CpuPlacement() {
  const Placement& state = State();
  if (!state.pinned) return "not pinned";
  return "programs on CPU " + std::to_string(state.programs) + ", the runner on CPU " +
         std::to_string(state.runner);
}

SpawnCpu::SpawnCpu(SpawnOn where) {
  const Placement& state = State();
  if (state.pinned &&
      !RunOn(where == SpawnOn::ProgramsCpu ? OnlyCpu(state.programs) : state.allowed)) {
    Note(std::string("cannot move to where a program is to start: ") + strerror(errno));
  }
}

SpawnCpu::~SpawnCpu() {
  const Placement& state = State();
  if (state.pinned && !RunOn(OnlyCpu(state.runner))) {
    Note(std::string("cannot move back to the runner's CPU: ") + strerror(errno));
  }
}

}  // namespace qy::bench
