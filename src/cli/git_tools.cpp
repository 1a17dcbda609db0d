/*
 * Reads and rewrites whole files through raw descriptors, and runs git as a child process whose
 * output can be collected through a pipe. Replace hands its descriptor to WriteAt, which carries
 * on after short writes. Reads, writes and the wait for the child start again when a signal
 * interrupts them. Failure is reported in the return value, as nullopt, an errno value or -1.
 */
#include "cli/git_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace qy::cli {

std::optional<std::string> ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may overwrite errno, which the caller reads for the cause.
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(block, static_cast<size_t>(got));
  }
  close(fd);
  return bytes;
}

int WriteAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t put = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // Without this, a write that makes no progress would loop forever.
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(put));
    offset += put;
  }
  return 0;
}

int Replace(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  // The old content goes first, so a failed write leaves the file empty or partly written.
  const int error = ftruncate(fd, 0) == 0 ? WriteAt(fd, bytes, 0) : errno;
  close(fd);
  return error;
}

int RunGit(const std::vector<std::string>& arguments, std::string* out, bool quiet) {
  std::vector<char*> argv;
  std::vector<std::string> words = {"git"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into words, which must not grow or change until the spawn is done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    // While this write end stays open, the read below would never see the end of the output.
    close(pipe_fds[1]);
    if (spawned == 0) {
      char block[4096];
      for (;;) {
        const ssize_t got = read(pipe_fds[0], block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out->append(block, static_cast<size_t>(got));
      }
    }
    close(pipe_fds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  // Waiting comes after the pipe is drained, as git would block on a full pipe and never exit.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<std::string> QuotedProgramPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::nullopt;
  std::string quoted = "'";
  for (const char c : std::string_view(path, static_cast<size_t>(length))) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace qy::cli
