// The real terminal on the process's standard input and output.
//
// Its profile (platform/terminal_profile.h) is read from terminfo and the locale at
// start, and a ScreenPainter (platform/screen_painter.h) paints from the screen model
// with the profile's codes. The tty is put into raw mode with termios:
// Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q and Ctrl-\ reach the program as key bytes, read with
// read() and decoded by KeyDecoder. The alternate screen is never used, so the last
// screen stays when the program ends.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "console/machine.h"
#include "console/screen.h"
#include "platform/key_decoder.h"
#include "platform/screen_painter.h"
#include "platform/signals.h"
#include "platform/terminal_profile.h"

namespace qy {

struct TtyOptions {
  int in_fd = 0;
  int out_fd = 1;
  std::string term;         // empty: $TERM
  std::string locale_name;  // empty: the environment's
};

// Aligned to a cache line, so that the fields a typed key reads, at its start, share
// as few lines as they can.
class alignas(64) TtyTerminal : public Terminal {
 public:
  // The terminal on standard input and output; null with `error` set when either
  // is not a terminal or TERM cannot be used.
  static std::unique_ptr<TtyTerminal> Open(std::string& error);
  static std::unique_ptr<TtyTerminal> Open(const TtyOptions& options, std::string& error);
  ~TtyTerminal() override;
  // Made with the C library's aligned allocation: the C++ runtime's aligned new lies
  // far from the rest of the code a start runs, and costs a block of memory of its own.
  static void* operator new(std::size_t size, std::align_val_t alignment);
  static void operator delete(void* memory, std::align_val_t alignment);
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  // One write() per call. Throws TerminalGone when the terminal cannot be written.
  void Present(Screen& screen) override;
  // Also answers signals: a terminate signal or hang-up throws TerminalGone, a resize
  // redraws (or asks for 80 x 25 while the terminal is smaller), a stop from outside
  // hands the terminal back, stops, and takes it again with a full redraw.
  void Wait(int64_t timeout_ms, KeySink& sink) override;
  void Bell() override;
  // Through the kitty keyboard protocol where the terminal answered that it has it.
  void ReportLoneModifiers(bool on) override;
  // Hands the terminal back as it was found: settings, cursor shape and visibility,
  // attributes, keypad mode, Alt mode, keyboard protocol; the screen's contents and
  // the cursor's place stay as the program left them. Idempotent.
  void Restore();

  // The terminal answered the keyboard protocol question.
  bool HasKittyKeyboard() const { return kitty_ == Kitty::kYes; }
  // The terminal answered the palette question as a 256-colour terminal.
  bool Uses256Colours() const { return wide_colours_; }
  bool TooSmall() const { return too_small_; }

 private:
  enum class Kitty { kUnknown, kYes, kNo };

  TtyTerminal(const TtyOptions& options, TerminalProfile&& profile, const termios& saved);
  void Start();
  void EnterRawMode();
  void EnterModes(std::string& out) const;
  void LeaveModes(bool stopping, std::string& out);
  bool Write(const std::string& bytes);
  // What a read of the terminal answered (`got`, with errno): the bytes to the
  // decoder; nothing for an interrupted read; the end of the terminal otherwise.
  void TakeInput(ssize_t got);
  // The terminal has gone: marks it so and throws (out of the typing path).
  [[noreturn, gnu::noinline, gnu::cold]] void Gone();
  // Takes the terminal's replies, ends the wait for them, switches the keyboard protocol
  // on: a check inline, the work out of line.
  void HandleReplies() {
    const bool kitty_due =
        kitty_ == Kitty::kYes && ((!kitty_base_on_ && !restored_) || (kitty_wanted_ && !kitty_on_));
    if (decoder_.HasReplies() || awaiting_answers_ || kitty_due) [[unlikely]]
      AnswerReplies();
  }
  void AnswerReplies();
  void HandleSignals(KeySink& sink);
  [[noreturn, gnu::noinline, gnu::cold]] void Terminated(KeySink& sink);
  bool Deliver(KeySink& sink);
  void Suspend();
  void Resume();
  void UpdateSize();
  void Redraw();
  static int64_t NowMs();

  // What a typed key reads on its way to the echo comes first, together; what start,
  // resizes and redraws use comes after the painter.
  int in_fd_;
  int out_fd_;
  Screen* last_screen_ = nullptr;  // the screen last presented, for redraws
  int64_t pause_deadline_ = 0;     // when an unfinished sequence counts as ended
  int last_cursor_row_ = 1;
  Kitty kitty_ = Kitty::kUnknown;
  bool dead_ = false;  // reading or writing the terminal failed
  bool restored_ = false;
  bool too_small_ = false;
  bool presented_ = false;
  // The questions asked at start: the cursor style, the keyboard protocol, and the
  // device attributes, whose answer comes last and ends the waiting.
  bool awaiting_answers_ = false;
  // The protocol's disambiguation, on for the whole run where the terminal has it, so
  // Esc and Alt chords are told apart; and on top of it, while wanted, every key
  // reported, a modifier alone too.
  bool kitty_base_on_ = false;
  bool kitty_wanted_ = false;
  bool kitty_on_ = false;
  std::string out_;
  KeyDecoder decoder_;
  ScreenPainter painter_;
  // What one read takes, kept here rather than on the stack: the frames below a read
  // stay on the pages the rest of the typing path uses.
  std::array<unsigned char, 4096> input_{};

  TerminalProfile profile_;  // its codes are moved into the painter: painter_.Codes()
  termios saved_;
  std::unique_ptr<SignalWatch> signals_;
  int rows_ = kRows;
  int columns_ = kColumns;
  bool notice_shown_ = false;
  int64_t asked_at_ = 0;
  int saved_shape_ = -1;  // the user's cursor style from the answer; -1: none
  // What puts back the colour asked for at start (the profile's asked_colour), from
  // the terminal's answer; empty until it has come.
  std::string colour_back_;
  bool wide_colours_ = false;
};

}  // namespace qy
