// The signals the terminal layer answers, caught into a self-pipe: a handler only
// writes the signal's number into the pipe, and the pipe wakes the poll() the
// program sleeps in, which then acts on it outside the handler.
//
// Hang-up, terminate, quit and interrupt end the program (Ctrl-C and Ctrl-\ typed at
// the keyboard are keys, not signals, because the terminal is in raw mode); a window
// change redraws; a stop sent from outside hands the terminal back before stopping;
// a file growing past the size limit fails the write instead of killing the program.
//
// The ending signals interrupt a call that waits (they are not restarted), so a write
// to a terminal that takes nothing more (a stalled connection) returns; the writer then
// sees TerminatePending and gives up on the terminal instead of waiting for good.
#pragma once

namespace qy {

class SignalWatch {
 public:
  struct Arrived {
    bool terminate = false;  // SIGHUP, SIGTERM, SIGQUIT or SIGINT
    bool hang_up = false;    // SIGHUP: the terminal itself is gone
    bool resize = false;     // SIGWINCH
    bool stop = false;       // SIGTSTP
    bool resume = false;     // SIGCONT
    bool Any() const { return terminate || resize || stop || resume; }
  };

  // Installs the handlers (and ignores SIGXFSZ). One watch at a time.
  SignalWatch();
  // Puts back the handlers that were there before.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  bool Ok() const { return read_fd_ >= 0; }
  // Readable once a signal has arrived.
  int Fd() const { return read_fd_; }
  // The signals that arrived since the last call.
  Arrived Take();
  // Whether a hang-up, terminate, quit or interrupt signal has arrived since the watch
  // in force was installed (it stays so: the program is ending).
  static bool TerminatePending();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace qy
