/*
 * Adds up a process's CPU time and context switches thread by thread over /proc/<pid>/task, and
 * reads peak memory and write calls from the process's own files. Tasks gives the thread
 * directories, and Field picks one number out of a file of named values. A part that cannot be
 * read turns the whole figure into -1, so a sum that is too low is not passed off as a reading.
 * Median goes through Percentile, which sorts its own copy.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace qy::bench {

namespace {

std::vector<std::string> Tasks(pid_t pid) {
  std::vector<std::string> tasks;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (entry->d_name[0] != '.') tasks.push_back(dir + "/" + entry->d_name);
    }
    closedir(d);
  }
  return tasks;
}

// The number after `key` in a "key: value" file.
int64_t Field(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow the key at once, so a longer name that begins with the key does not
    // match. stoll stops at the unit: "VmHWM:  2048 kB" gives 2048.
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
        line[key.size()] == ':') {
      return std::stoll(line.substr(key.size() + 1));
    }
  }
  return -1;
}

int64_t StatTicksNs(const std::string& task) {
  std::ifstream in(task + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces and ')', so the fields are counted from
  // after the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  int64_t utime = -1;
  int64_t stime = -1;
  // Fields from the state on: state(3) ... utime(14) stime(15).
  for (int index = 3; index <= 15 && rest >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  if (utime < 0 || stime < 0) return -1;
  // At 100 ticks a second a tick is 10,000,000 ns, so utime 3 and stime 2 give 50,000,000.
  return (utime + stime) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

}  // namespace

int64_t CpuNs(pid_t pid) {
  const std::vector<std::string> tasks = Tasks(pid);
  if (tasks.empty()) return -1;
  int64_t total = 0;
  for (const std::string& task : tasks) {
    std::ifstream in(task + "/schedstat");
    int64_t on_cpu = -1;
    if (in >> on_cpu && on_cpu >= 0) {
      total += on_cpu;
      continue;
    }
    // A thread that ended after Tasks listed it has neither file, and the whole answer is then -1.
    const int64_t ticks = StatTicksNs(task);
    if (ticks < 0) return -1;
    total += ticks;
  }
  return total;
}

Switches ContextSwitches(pid_t pid) {
  Switches total;
  const std::vector<std::string> tasks = Tasks(pid);
  if (tasks.empty()) return total;
  total.voluntary = 0;
  total.forced = 0;
  for (const std::string& task : tasks) {
    const int64_t voluntary = Field(task + "/status", "voluntary_ctxt_switches");
    const int64_t forced = Field(task + "/status", "nonvoluntary_ctxt_switches");
    if (voluntary < 0 || forced < 0) return Switches{};
    total.voluntary += voluntary;
    total.forced += forced;
  }
  return total;
}

int64_t PeakKb(pid_t pid) { return Field("/proc/" + std::to_string(pid) + "/status", "VmHWM"); }

int64_t WriteCalls(pid_t pid) { return Field("/proc/" + std::to_string(pid) + "/io", "syscw"); }

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  // Nearest rank, and the mean of the middle two for an even median.
  if (fraction == 0.5 && values.size() % 2 == 0) {
    return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  }
  // A fraction of 0.25 over 10 values gives ceil(2.5) = 3, the third smallest. The clamp keeps a
  // fraction of 0 from pointing before the first value.
  size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  rank = std::clamp<size_t>(rank, 1, values.size());
  return values[rank - 1];
}

}  // namespace qy::bench
