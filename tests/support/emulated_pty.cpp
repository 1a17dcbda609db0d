/*
 * Runs a program on a pty and keeps a libvterm screen up to date with what it writes. Bytes travel
 * from ReadAvailable through Feed and Emulate into the emulator, and its answers come back through
 * EmulatorOutput and Reply to the same pty. The waiting methods all read through Pump, with
 * deadlines on the monotonic clock. They share master_, eof_ and wait_status_, which tell whether
 * there is still something to read, write to or signal.
 */
#include "support/emulated_pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>

#include "console/utf8.h"
#include "support/pty_spawn.h"

namespace qy::test {

// Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
int64_t SteadyMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

namespace {

// Never negative, because poll takes a negative timeout as a wait without limit.
int64_t MsUntil(int64_t deadline) { return std::max<int64_t>(0, deadline - SteadyMs()); }

}  // namespace

void EmulatedPty::EmulatorOutput(const char* bytes, size_t len, void* user) {
  static_cast<EmulatedPty*>(user)->Reply(bytes, len);
}

EmulatedPty::EmulatedPty(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  // The emulator keeps this pointer for its replies, so the object must stay at one address; the
  // deleted copy operations see to that.
  vterm_output_set_callback(vt_, &EmulatorOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

EmulatedPty::~EmulatedPty() {
  if (pid_ > 0 && !wait_status_) {
    kill(pid_, SIGKILL);
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (pidfd_ >= 0) close(pidfd_);
  vterm_free(vt_);
}

int EmulatedPty::Spawn(std::vector<std::string> argv, const std::string& dir) {
  PtyChildProcess child;
  // A failed start leaves pid_ and master_ at -1, so the destructor has nothing to kill or close.
  if (const int failed = SpawnOnPty(std::move(argv), env_, dir, rows_, cols_, child)) return failed;
  pid_ = child.pid;
  master_ = child.master;
  // A descriptor that becomes readable when the process ends; -1 where the kernel has none.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
  return 0;
}

void EmulatedPty::Feed(const char* bytes, size_t len) { Emulate(bytes, len); }

void EmulatedPty::Emulate(const char* bytes, size_t len) { vterm_input_write(vt_, bytes, len); }

void EmulatedPty::Reply(const char* bytes, size_t len) { WriteAllToPty(master_, bytes, len); }

EmulatedPty::Sent EmulatedPty::SendAll(std::string_view bytes, int stall_ms, int* error) {
  while (!bytes.empty()) {
    if (master_ < 0) return Sent::kFailed;
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The program is not reading: take its output meanwhile, so neither side blocks.
      pollfd fds{master_, POLLIN | POLLOUT, 0};
      if (poll(&fds, 1, stall_ms) <= 0) return Sent::kStalled;
      // Draining here can also feed the emulator, whose replies are then written in the middle of
      // the bytes being sent.
      if (fds.revents & POLLIN) ReadAvailable();
      if (eof_) return Sent::kFailed;
      continue;
    }
    if (error != nullptr) *error = errno;
    return Sent::kFailed;
  }
  return Sent::kAll;
}

bool EmulatedPty::ReadAvailable() {
  if (master_ < 0 || eof_) return false;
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
    // A read of 0 bytes ends here as well. Later calls return at once because eof_ is set.
    MarkEnded();  // EIO: every descriptor of the program's side is closed
    break;
  }
  return got;
}

void EmulatedPty::MarkEnded() {
  // Makes OutputEnded run at most once, also when a caller that reads the pty itself reports the
  // end.
  if (eof_) return;
  eof_ = true;
  OutputEnded();
}

bool EmulatedPty::Pump(int timeout_ms) {
  if (master_ < 0 || eof_) return false;
  pollfd in{master_, POLLIN, 0};
  int ready;
  do ready = poll(&in, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return ReadAvailable();
}

EmulatedPty::Waited EmulatedPty::PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const int64_t deadline = SteadyMs() + timeout_ms;
  for (;;) {
    // Tested before the closed and ended states, so a condition met by the program's last output
    // still counts as kDone.
    if (done()) return Waited::kDone;
    if (master_ < 0) return Waited::kClosed;
    if (eof_) return Waited::kEnded;
    const int64_t left = MsUntil(deadline);
    if (left == 0) return Waited::kTimedOut;
    Pump(static_cast<int>(left));
  }
}

void EmulatedPty::Settle(int quiet_ms, int timeout_ms) {
  const int64_t deadline = SteadyMs() + timeout_ms;
  // Each wait is the shorter of the quiet time and what is left: with 50 ms of quiet asked and 30
  // ms left, it waits 30. A closed or ended pty stops the loop at once, since Pump then returns
  // false.
  while (MsUntil(deadline) > 0 &&
         Pump(static_cast<int>(std::min<int64_t>(quiet_ms, MsUntil(deadline))))) {
  }
}

void EmulatedPty::AppendGlyph(std::string& text, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    text.push_back(' ');
  } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {  // -1: the right half of a wide glyph
    // A cell can hold a base character and combining ones; a zero ends the list unless every slot
    // is used.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      AppendUtf8(text, cell.chars[i]);
  }
}

std::string EmulatedPty::Text(int row, int col, int len) const {
  std::string text;
  // Cut at the right edge: 5 cells from column 79 of an 80-column screen give only columns 79 and
  // 80.
  for (int c = col; c < col + len && c <= cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    AppendGlyph(text, cell);
  }
  return text;
}

std::string EmulatedPty::RowLabel(int row) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on the sum.
  std::string label = row < 10 ? " " : "";
  label += std::to_string(row);
  label += " |";
  return label;
}

std::string EmulatedPty::ScreenRows() const {
  std::string rows;
  for (int row = 1; row <= rows_; ++row) rows += RowLabel(row) + RowText(row) + "|\n";
  return rows;
}

std::optional<int> EmulatedPty::WaitEnd(int timeout_ms) {
  if (wait_status_) return wait_status_;
  if (pid_ <= 0) return std::nullopt;
  const int64_t deadline = SteadyMs() + timeout_ms;
  for (;;) {
    if (const std::optional<int> wstatus = ReapIfEnded(pid_)) {
      // Kept so that a second call returns the same status, and so that Signal and the destructor
      // leave alone a pid the system may have given to another process.
      wait_status_ = wstatus;
      // What the program wrote before it ended is still in the pty: take all of it.
      while (Pump(0)) {
      }
      return wait_status_;
    }
    const int64_t left = MsUntil(deadline);
    if (left == 0) return std::nullopt;
    pollfd fds[2];
    nfds_t count = 0;
    const bool reading = master_ >= 0 && !eof_;
    // After the end of output the pty is left out, because its lasting hangup would wake poll at
    // once each time.
    if (reading) fds[count++] = {master_, POLLIN, 0};
    if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    // Without a process descriptor, look again every 20 ms.
    const int wait_ms =
        pidfd_ >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<int64_t>(left, 20));
    // The first slot is the pty only when reading is true; otherwise it may hold the process
    // descriptor. That one needs no handling here, as the next turn of the loop tries to reap.
    if (poll(fds, count, wait_ms) > 0 && reading &&
        (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      Pump(0);
    }
  }
}

void EmulatedPty::Signal(int signal) {
  if (pid_ > 0 && !wait_status_) kill(pid_, signal);
}

void EmulatedPty::CloseMaster() {
  if (master_ >= 0) close(master_);
  // From here on Pump returns false, SendAll fails, PumpUntil reports kClosed, and the destructor
  // does not close the descriptor twice.
  master_ = -1;
}

int EmulatedPty::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // The emulator and the stored size change together, since Text cuts its rows at cols_; this
  // holds even when the pty is closed.
  vterm_set_size(vt_, rows, cols);
  if (master_ < 0) return 0;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  return ioctl(master_, TIOCSWINSZ, &size) != 0 ? errno : 0;
}

}  // namespace qy::test
