/*
 * Starts a program on a new pseudo-terminal, feeds it and collects its end. SpawnOnPty gives the
 * caller the master descriptor for WriteAllToPty and the pid for ReapIfEnded, whose status
 * ShellStatus turns into a shell's exit code.
 */
#include "support/pty_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qy::test {

int SpawnOnPty(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
               const std::string& dir, int rows, int cols, PtyChildProcess& child) {
  // Everything the child needs is built before the fork.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once the vector has stopped growing, since growth could move the
  // strings.
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return errno;
  if (pid == 0) {
    // The child: a fresh session on the pty's slave side, signals as a shell leaves them.
    sigset_t none;
    // A signal mask and ignored signals survive exec, so both are reset here.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU,
                    SIGWINCH, SIGXFSZ}) {
      signal(sig, SIG_DFL);
    }
    closefrom(3);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // execvp reads PATH from environ, so the new environment goes in first.
    environ = envp.data();
    execvp(args[0], args.data());
    const char* message = "exec failed\n";
    (void)!write(2, message, strlen(message));
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  child.pid = pid;
  child.master = master;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  return 0;
}

void WriteAllToPty(int master, const char* bytes, size_t len) {
  if (master < 0) return;
  while (len > 0) {
    const ssize_t n = write(master, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{master, POLLOUT, 0};
      poll(&out, 1, 1000);
      continue;
    }
    if (n <= 0) return;
    // The pty may take only part; the rest goes round again.
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

// The status can be collected only once: while the child still runs, or after it was reaped, the
// answer is none.
std::optional<int> ReapIfEnded(pid_t pid) {
  int wstatus = 0;
  pid_t got;
  do got = waitpid(pid, &wstatus, WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got == pid) return wstatus;
  return std::nullopt;
}

// A child killed by signal 9 gives 137; a status that is neither an exit nor a kill gives -1.
int ShellStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace qy::test
