// The signals the terminal layer answers, caught into a self-pipe: a handler only
// writes the signal's number into the pipe (and counts it), and the program acts on it
// outside the handler, woken by the pipe where it sleeps in poll().
//
// Hang-up, terminate, quit and interrupt end the program (Ctrl-C and Ctrl-\ typed at
// the keyboard are keys, not signals, because the terminal is in raw mode); a window
// change redraws; a stop sent from outside hands the terminal back before stopping;
// a file growing past the size limit fails the write instead of killing the program.
//
// The ending signals interrupt a call that waits (they are not restarted), so a write
// to a terminal that takes nothing more (a stalled connection) returns; the writer then
// sees TerminatePending and gives up on the terminal instead of waiting for good.
//
// The terminal's wait may also sleep in read() itself (SleepInRead), so that a key
// wakes the program straight into the read's return. A timer's signal (SIGALRM, not
// restarted) ends that sleep at its deadline; a watched signal ends it at once, or,
// for those that are restarted (a resize, a stop, a continue), by the timer a
// millisecond later. A signal that comes after the last look and before the read has
// begun arms that same millisecond's timer, so no signal waits for the next key.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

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

  // Whether SleepInRead can be used (its timer could be made).
  bool ReadSleeps() const { return has_timer_; }
  // Sleeps in read() on `fd` until bytes come, a watched signal arrives or `timeout_ms`
  // (> 0, or -1 for no limit) passes. Answers what read() answered: the count, or -1
  // with errno (EINTR when a signal or the time ended the sleep, or a signal had come
  // before it began); `signalled` tells whether a watched signal has come that Take
  // has not taken yet.
  ssize_t SleepInRead(int fd, void* buffer, size_t size, int64_t timeout_ms, bool& signalled);

 private:
  void Disarm();

  int read_fd_ = -1;
  int write_fd_ = -1;
  bool has_timer_ = false;
  bool armed_ = false;  // the timer may be running
  int seen_ = 0;        // the signals counted when Take last looked
};

}  // namespace qy
