// What the console needs from the machine under it: a terminal that shows the screen
// model and hands over key presses, and a clock. The platform layer implements these
// for a real terminal; tests implement them headless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qy {

class Screen;

// A key's code as the key decoder and the console's queue hold it: at most two bytes,
// kept without allocating (a longer text keeps its first two). Four bytes wide, so that
// counting a queue of them takes a shift, not a division.
class alignas(4) KeyCode {
 public:
  constexpr KeyCode() = default;
  constexpr explicit KeyCode(char byte) : bytes_{byte, 0}, size_(1) {}
  constexpr explicit KeyCode(std::string_view code)
      : bytes_{code.empty() ? '\0' : code[0], code.size() < 2 ? '\0' : code[1]},
        size_(static_cast<uint8_t>(code.size() < 2 ? code.size() : 2)) {}
  constexpr std::string_view View() const { return {bytes_, size_}; }
  constexpr bool Empty() const { return size_ == 0; }

 private:
  char bytes_[2] = {};
  uint8_t size_ = 0;
};

// Receives decoded key presses. `code` is what PollKey delivers: one byte for a
// character key, byte 0 and the extended code for the others. An empty code is a key
// that went down without giving any code (a Shift, Ctrl or Alt key alone): it ends a
// SleepOrKey but leaves nothing in the queue.
class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual void KeyWentDown(std::string_view code) = 0;
  // A typed character was refused (code page 437 has no form for it): the bell rings.
  virtual void CharacterRefused() {}
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Brings the display up to date with the model, sending only what changed, and
  // marks the model clean. The terminal may keep the reference to redraw after a resize.
  virtual void Present(Screen& screen) = 0;
  // Sleeps in the OS until input arrives or `timeout_ms` passes (-1: no limit; 0: only
  // takes what has already arrived) and hands every key decoded meanwhile to `sink`.
  // Throws TerminalGone when the terminal has gone away or a terminate signal came.
  virtual void Wait(int64_t timeout_ms, KeySink& sink) = 0;
  // Rings the bell once (the console then waits so that bells stay apart).
  virtual void Bell() = 0;
  // Asks the terminal to report a modifier key pressed alone, where it can.
  virtual void ReportLoneModifiers(bool /*on*/) {}
};

struct CivilDate {
  int year = 1993;
  int month = 1;
  int day = 1;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock.
  virtual int64_t NowMs() = 0;
  // The local calendar date, read afresh.
  virtual CivilDate Today() = 0;
};

}  // namespace qy
