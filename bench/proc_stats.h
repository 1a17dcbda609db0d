// What the kernel tells about a running process, read from /proc: the CPU time it has
// used, how often it has been switched out (every sleep that ended is one), its peak
// memory and its write calls. Each answers -1 when the figure cannot be read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qy::bench {

// CPU time used so far by all of the process's threads, user and system, in
// nanoseconds (from schedstat, which counts exactly; from stat's ticks where it is missing).
int64_t CpuNs(pid_t pid);
// Context switches over all threads: voluntary ones (the process went to sleep, so
// each is one wake-up once it runs again) and forced ones (it was preempted).
struct Switches {
  int64_t voluntary = -1;
  int64_t forced = -1;
  int64_t Total() const { return voluntary < 0 || forced < 0 ? -1 : voluntary + forced; }
};
Switches ContextSwitches(pid_t pid);
// The peak resident set (VmHWM), in kB.
int64_t PeakKb(pid_t pid);
// Write calls made so far (syscw of /proc/<pid>/io).
int64_t WriteCalls(pid_t pid);

// Sorted copies and order statistics.
double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double fraction);

}  // namespace qy::bench
