// The one way the end-to-end tests and the benchmark runner start a program under a
// pseudo-terminal of its own, write to it and reap it. What is read back and how it is
// emulated stays with each of them.
//
// Built without GoogleTest, into the kit library the benchmarks link as well.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qy::test {

struct PtyChildProcess {
  pid_t pid = -1;
  int master = -1;  // our side of the pty: non-blocking, closed on exec
};

// Starts `argv` (argv[0] looked up on the PATH of `env` when it holds no '/') in `dir`
// with exactly the environment `env`, on a new pty of `rows` x `cols`. The child runs in
// a session of its own on the pty's other side, with no signal blocked, the signals a
// shell leaves at their defaults at their defaults, and no descriptor beyond the three
// standard ones; it exits 126 when `dir` cannot be entered and 127 when the program
// cannot be run. Answers 0 or the errno of forkpty.
int SpawnOnPty(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
               const std::string& dir, int rows, int cols, PtyChildProcess& child);

// Writes all of `bytes` to `master` (nothing when it is -1), waiting while the pty is
// full; gives up quietly when the other side takes nothing for a second or is gone.
void WriteAllToPty(int master, const char* bytes, size_t len);

// The wait status of `pid` when it has ended (and reaps it), otherwise none.
std::optional<int> ReapIfEnded(pid_t pid);

// The child's end as the shell reports it: its exit code, or 128 plus the signal.
int ShellStatus(int wait_status);

}  // namespace qy::test
