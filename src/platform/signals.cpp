#include "platform/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "console/key_path.h"

namespace qy {

namespace {

constexpr std::array<int, 7> kCaught = {SIGHUP,   SIGTERM, SIGQUIT, SIGINT,
                                        SIGWINCH, SIGTSTP, SIGCONT};

// The write end of the pipe of the watch in force; -1 when none.
volatile sig_atomic_t g_write_fd = -1;
volatile sig_atomic_t g_terminate_pending = 0;

bool Ends(int number) {
  return number == SIGHUP || number == SIGTERM || number == SIGQUIT || number == SIGINT;
}
std::array<struct sigaction, kCaught.size()> g_previous;
struct sigaction g_previous_xfsz;
struct sigaction g_previous_alarm;

// The sleep in read(): the signals caught so far (counted, so that the wait can look
// without a system call), whether the program is between its last look and the read's
// return, and the timer that ends the sleep (its deadline, or a millisecond after a
// signal that came in that stretch).
volatile sig_atomic_t g_arrivals = 0;
volatile sig_atomic_t g_reading = 0;
volatile sig_atomic_t g_kicked = 0;
volatile sig_atomic_t g_has_timer = 0;
timer_t g_timer{};

// A signal while the program is about to read or reading: the timer's signal, which
// is not restarted, ends the read a millisecond from now if this one has not.
void Kick() {
  if (!g_reading || !g_has_timer) return;
  itimerspec soon{};
  soon.it_value.tv_nsec = 1'000'000;
  timer_settime(g_timer, 0, &soon, nullptr);
  g_kicked = 1;
}

void OnAlarm(int) {
  const int saved_errno = errno;
  Kick();
  errno = saved_errno;
}

void OnSignal(int number) {
  const int saved_errno = errno;
  g_arrivals = g_arrivals + 1;  // the handler masks every caught signal: none nests
  Kick();
  if (Ends(number)) g_terminate_pending = 1;
  const int fd = g_write_fd;
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds enough to wake the program.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

SignalWatch::SignalWatch() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_write_fd = write_fd_;
  g_terminate_pending = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kCaught) sigaddset(&action.sa_mask, number);
  for (size_t i = 0; i < kCaught.size(); ++i) {
    // An ending signal must cut short a write the terminal does not take.
    action.sa_flags = Ends(kCaught[i]) ? 0 : SA_RESTART;
    sigaction(kCaught[i], &action, &g_previous[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &g_previous_xfsz);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  if (timer_create(CLOCK_MONOTONIC, &event, &g_timer) == 0) {
    struct sigaction alarm {};
    alarm.sa_handler = OnAlarm;
    sigemptyset(&alarm.sa_mask);
    alarm.sa_flags = 0;  // not restarted: it ends the read
    sigaction(SIGALRM, &alarm, &g_previous_alarm);
    has_timer_ = true;
    g_has_timer = 1;
  }
  seen_ = g_arrivals;
}

SignalWatch::~SignalWatch() {
  if (!Ok()) return;
  if (has_timer_) {
    g_has_timer = 0;
    timer_delete(g_timer);
    sigaction(SIGALRM, &g_previous_alarm, nullptr);
  }
  for (size_t i = 0; i < kCaught.size(); ++i) sigaction(kCaught[i], &g_previous[i], nullptr);
  sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
  g_write_fd = -1;
  close(read_fd_);
  close(write_fd_);
}

// On the path of every write to the terminal, so kept with the typing path's code.
QY_KEY_PATH(QY_PLACE_READ) bool SignalWatch::TerminatePending() { return g_terminate_pending != 0; }

// The sleep of a wait for the next key, so on the typing path.
QY_KEY_PATH(QY_PLACE_WAIT)
ssize_t SignalWatch::SleepInRead(int fd, void* buffer, size_t size, int64_t timeout_ms,
                                 bool& signalled) {
  if (timeout_ms > 0) {
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(timeout_ms / 1000);
    at.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1'000'000;
    timer_settime(g_timer, 0, &at, nullptr);
    armed_ = true;
  } else if (armed_) [[unlikely]] {
    Disarm();
  }
  g_reading = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // From here a signal either shows in the count or kicks the timer. errno is touched
  // only off the way of a key (it is a call into the C library, on a page of its own).
  ssize_t got = -1;
  if (g_arrivals == seen_) [[likely]] {
    got = read(fd, buffer, size);
  } else {
    errno = EINTR;
  }
  g_reading = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (g_kicked) [[unlikely]] {
    const int saved_errno = errno;
    g_kicked = 0;
    Disarm();
    errno = saved_errno;
  }
  signalled = g_arrivals != seen_;
  return got;
}

void SignalWatch::Disarm() {
  const itimerspec off{};
  timer_settime(g_timer, 0, &off, nullptr);
  armed_ = false;
}

SignalWatch::Arrived SignalWatch::Take() {
  Arrived arrived;
  if (!Ok()) return arrived;
  seen_ = g_arrivals;
  unsigned char bytes[64];
  for (;;) {
    const ssize_t got = read(read_fd_, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      switch (bytes[i]) {
        case SIGWINCH:
          arrived.resize = true;
          break;
        case SIGTSTP:
          arrived.stop = true;
          break;
        case SIGCONT:
          arrived.resume = true;
          break;
        case SIGHUP:
          arrived.hang_up = true;
          arrived.terminate = true;
          break;
        default:
          arrived.terminate = true;
          break;
      }
    }
  }
  return arrived;
}

}  // namespace qy
