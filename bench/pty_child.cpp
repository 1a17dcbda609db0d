#include "pty_child.h"

#include "console/cp437.h"
#include "support/pty_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <sstream>

namespace qy::bench {

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

namespace {

size_t Cells(std::string_view utf8) {
  size_t cells = 0;
  for (unsigned char c : utf8) cells += (c & 0xC0) != 0x80;
  return cells;
}

}  // namespace

// The emulator's replies to the program's queries go back as typed input.
struct Emulator {
  static void Output(const char* bytes, size_t len, void* user) {
    test::WriteAllToPty(static_cast<PtyChild*>(user)->master_, bytes, len);
  }
};

PtyChild::PtyChild(std::string dir, int rows, int cols)
    : dir_(std::move(dir)), rows_(rows), cols_(cols) {
  const char* path = getenv("PATH");
  env_["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  if (const char* tz = getenv("TZ")) env_["TZ"] = tz;
  env_["HOME"] = dir_;
  env_["TERM"] = "xterm-256color";
  env_["LANG"] = "C.UTF-8";
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Emulator::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

PtyChild::~PtyChild() {
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

bool PtyChild::Start(const std::vector<std::string>& argv, std::string& error) {
  test::PtyChildProcess child;
  started_ns_ = NowNs();
  if (const int failed = test::SpawnOnPty(argv, env_, dir_, rows_, cols_, child)) {
    error = std::string("forkpty: ") + strerror(failed);
    return false;
  }
  pid_ = child.pid;
  master_ = child.master;
  return true;
}

void PtyChild::Feed(const char* bytes, size_t len) {
  bytes_out_ += len;
  vterm_input_write(vt_, bytes, len);
}

bool PtyChild::ReadAvailable() {
  char buffer[8192];
  bool got = false;
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      Feed(buffer, static_cast<size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    eof_ = true;  // EIO: the program's side of the pty is closed
    break;
  }
  return got;
}

bool PtyChild::Send(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The program is not reading yet: take its output meanwhile so neither side blocks.
      pollfd fds{master_, POLLIN | POLLOUT, 0};
      if (poll(&fds, 1, 10000) <= 0) return false;
      if (fds.revents & POLLIN) ReadAvailable();
      if (eof_) return false;
      continue;
    }
    return false;
  }
  return master_ >= 0;
}

bool PtyChild::Pump(int timeout_ms) {
  if (master_ < 0 || eof_) return false;
  pollfd in{master_, POLLIN, 0};
  int ready;
  do ready = poll(&in, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return ReadAvailable();
}

bool PtyChild::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const int64_t deadline = NowNs() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  for (;;) {
    if (done()) return true;
    if (eof_ || master_ < 0) return false;
    const int64_t left_ms = (deadline - NowNs()) / 1'000'000;
    if (left_ms <= 0) return false;
    Pump(static_cast<int>(left_ms));
  }
}

bool PtyChild::WaitForText(int row, int col, std::string_view utf8, int timeout_ms) {
  const int cells = static_cast<int>(Cells(utf8));
  return WaitFor([&] { return Text(row, col, cells) == utf8; }, timeout_ms);
}

void PtyChild::Settle(int quiet_ms, int timeout_ms) {
  const int64_t deadline = NowNs() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  while (NowNs() < deadline && Pump(quiet_ms)) {
  }
}

int64_t PtyChild::TimedKey(std::string_view bytes, int quiet_us, int timeout_ms, int64_t* last_ns) {
  if (master_ < 0 || eof_) return -1;
  const int64_t start = NowNs();
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  pollfd in{master_, POLLIN, 0};
  int ready;
  do ready = poll(&in, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  const int64_t first = NowNs();
  if (ready <= 0) return -1;
  int64_t last = first;
  ReadAvailable();
  // The rest of the answer, until the program has been quiet for `quiet_us`.
  const int quiet_ms = std::max(1, quiet_us / 1000);
  for (;;) {
    do ready = poll(&in, 1, quiet_ms);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) break;
    last = NowNs();
    if (!ReadAvailable()) break;
  }
  if (last_ns) *last_ns = last - start;
  return first - start;
}

int64_t PtyChild::TimedUntil(std::string_view bytes, const std::function<bool()>& done,
                             int timeout_ms) {
  if (master_ < 0 || eof_) return -1;
  const int64_t start = NowNs();
  const int64_t deadline = start + static_cast<int64_t>(timeout_ms) * 1'000'000;
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  char buffer[8192];
  pollfd in{master_, POLLIN, 0};
  for (;;) {
    const int64_t left_ms = (deadline - NowNs()) / 1'000'000;
    if (left_ms <= 0) return -1;
    int ready;
    do ready = poll(&in, 1, static_cast<int>(left_ms));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    const ssize_t n = read(master_, buffer, sizeof buffer);
    const int64_t got_at = NowNs();
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      eof_ = true;
      return -1;
    }
    Feed(buffer, static_cast<size_t>(n));
    if (done()) return got_at - start;
  }
}

std::string PtyChild::Text(int row, int col, int len) const {
  std::string text;
  for (int c = col; c < col + len && c <= cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        qy::AppendUtf8(text, cell.chars[i]);
    }
  }
  return text;
}

bool PtyChild::RowHas(int row, std::string_view utf8) const {
  return RowText(row).find(utf8) != std::string::npos;
}

bool PtyChild::ScreenHas(std::string_view utf8) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowHas(row, utf8)) return true;
  }
  return false;
}

std::string PtyChild::Dump() const {
  std::ostringstream out;
  for (int row = 1; row <= rows_; ++row)
    out << (row < 10 ? " " : "") << row << " |" << RowText(row) << "|\n";
  return out.str();
}

void PtyChild::Signal(int signal) {
  if (pid_ > 0 && !exit_) kill(pid_, signal);
}

std::optional<int> PtyChild::WaitExit(int timeout_ms) {
  if (exit_) return exit_;
  if (pid_ <= 0) return std::nullopt;
  const int64_t deadline = NowNs() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  for (;;) {
    if (const std::optional<int> wstatus = test::ReapIfEnded(pid_)) {
      exit_ = test::ShellStatus(*wstatus);
      return exit_;
    }
    if (NowNs() >= deadline) return std::nullopt;
    // Keep reading, so a program writing its last screen is not held up by us.
    if (!eof_ && master_ >= 0) {
      Pump(5);
    } else {
      poll(nullptr, 0, 5);
    }
  }
}

void PtyChild::Stop(int grace_ms) {
  if (pid_ <= 0 || exit_) return;
  kill(pid_, SIGTERM);
  if (WaitExit(grace_ms)) return;
  kill(pid_, SIGKILL);
  WaitExit(grace_ms);
}

}  // namespace qy::bench
