/*
 * Runs a program on a pseudo-terminal and times its answers to keys on the monotonic clock. Start
 * launches it with the environment the constructor set up; Send and the WaitFor calls pump output
 * as they go, while TimedKey and TimedUntil write once and poll the master themselves. Feed counts
 * the bytes on their way to the emulator, whose screen the text checks read. Output still waiting
 * when a timed call begins would be taken for the answer, so it has to be drained first.
 */
#include "pty_child.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "support/pty_spawn.h"

namespace qy::bench {

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", C3 A9, is one cell.
// This fits characters one column wide; WaitForText compares that many cells of the screen.
size_t Cells(std::string_view utf8) {
  size_t cells = 0;
  for (unsigned char c : utf8) cells += (c & 0xC0) != 0x80;
  return cells;
}

}  // namespace

PtyChild::PtyChild(std::string dir, int rows, int cols)
    : test::EmulatedPty(rows, cols), dir_(std::move(dir)) {
  const char* path = getenv("PATH");
  Env()["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  if (const char* tz = getenv("TZ")) Env()["TZ"] = tz;
  Env()["HOME"] = dir_;
  Env()["TERM"] = "xterm-256color";
  Env()["LANG"] = "C.UTF-8";
}

bool PtyChild::Start(const std::vector<std::string>& argv, std::string& error) {
  // Taken before the spawn, so a start-up time measured from it includes the fork.
  started_ns_ = NowNs();
  if (const int failed = Spawn(argv, dir_)) {
    error = std::string("forkpty: ") + strerror(failed);
    return false;
  }
  return true;
}

void PtyChild::Feed(const char* bytes, size_t len) {
  bytes_out_ += len;
  Emulate(bytes, len);
}

bool PtyChild::Send(std::string_view bytes) { return SendAll(bytes, 10000) == Sent::kAll; }

bool PtyChild::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  return PumpUntil(done, timeout_ms) == Waited::kDone;
}

bool PtyChild::WaitForText(int row, int col, std::string_view utf8, int timeout_ms) {
  const int cells = static_cast<int>(Cells(utf8));
  return WaitFor([&] { return Text(row, col, cells) == utf8; }, timeout_ms);
}

bool PtyChild::WriteOnce(std::string_view bytes) {
  return Master() >= 0 && !AtEof() &&
         write(Master(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int64_t PtyChild::TimedKey(std::string_view bytes, int quiet_us, int timeout_ms, int64_t* last_ns) {
  const int64_t start = NowNs();
  if (!WriteOnce(bytes)) return -1;
  pollfd in{Master(), POLLIN, 0};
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
    // poll counts in milliseconds: a quiet_us of 2500 waits 2 ms, and one under 1000 waits 1 ms.
    // The wait does not lengthen the answer, since `first` is already taken.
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
  const int64_t start = NowNs();
  const int64_t deadline = start + static_cast<int64_t>(timeout_ms) * 1'000'000;
  if (!WriteOnce(bytes)) return -1;
  char buffer[8192];
  pollfd in{Master(), POLLIN, 0};
  for (;;) {
    // One deadline covers all the reads together; less than a millisecond left rounds down to 0
    // and counts as a timeout.
    const int64_t left_ms = (deadline - NowNs()) / 1'000'000;
    if (left_ms <= 0) return -1;
    int ready;
    do ready = poll(&in, 1, static_cast<int>(left_ms));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    const ssize_t n = read(Master(), buffer, sizeof buffer);
    // Taken before Feed, so the emulator's work on the last chunk stays out of the figure.
    const int64_t got_at = NowNs();
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      MarkEnded();
      return -1;
    }
    Feed(buffer, static_cast<size_t>(n));
    if (done()) return got_at - start;
  }
}

bool PtyChild::RowHas(int row, std::string_view utf8) const {
  return RowText(row).find(utf8) != std::string::npos;
}

bool PtyChild::ScreenHas(std::string_view utf8) const {
  for (int row = 1; row <= RowCount(); ++row) {
    if (RowHas(row, utf8)) return true;
  }
  return false;
}

std::optional<int> PtyChild::WaitExit(int timeout_ms) {
  const std::optional<int> wstatus = WaitEnd(timeout_ms);
  if (!wstatus) return std::nullopt;
  return test::ShellStatus(*wstatus);
}

// A program that has already ended is left alone, so a second Stop does nothing. The wait after
// SIGKILL reaps the child, so the call can take up to twice `grace_ms`.
void PtyChild::Stop(int grace_ms) {
  if (Pid() <= 0 || Ended()) return;
  Signal(SIGTERM);
  if (WaitExit(grace_ms)) return;
  Signal(SIGKILL);
  WaitExit(grace_ms);
}

}  // namespace qy::bench
