#include "platform/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>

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

void OnSignal(int number) {
  const int saved_errno = errno;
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
}

SignalWatch::~SignalWatch() {
  if (!Ok()) return;
  for (size_t i = 0; i < kCaught.size(); ++i) sigaction(kCaught[i], &g_previous[i], nullptr);
  sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
  g_write_fd = -1;
  close(read_fd_);
  close(write_fd_);
}

// On the path of every write to the terminal, so kept with the typing path's code.
QY_KEY_PATH(QY_PLACE_READ) bool SignalWatch::TerminatePending() { return g_terminate_pending != 0; }

SignalWatch::Arrived SignalWatch::Take() {
  Arrived arrived;
  if (!Ok()) return arrived;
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
