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
// voluntary_ctxt_switches + nonvoluntary_ctxt_switches over all threads.
int64_t ContextSwitches(pid_t pid);
// The peak resident set (VmHWM), in kB.
int64_t PeakKb(pid_t pid);
// Write calls made so far (syscw of /proc/<pid>/io).
int64_t WriteCalls(pid_t pid);

// Sorted copies and order statistics.
double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double fraction);

}  // namespace qy::bench
