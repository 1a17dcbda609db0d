#include "platform/tty_terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "console/failure.h"
#include "console/key_path.h"
#include "platform/system_clock.h"

namespace qy {

namespace {

// Once an ending signal has come, the terminal gets half a second at most for each small
// part: one that takes nothing more (a stalled connection) must not keep the program
// from storing the typed text and ending. The signal itself cuts short a write that
// was waiting (ending signals are not restarted).
constexpr size_t kEndingPart = 256;
constexpr int kEndingWaitMs = 500;

// Writes the bytes from `done` on, waiting for a terminal that takes them slowly, and
// in small parts once an ending signal has come.
[[gnu::noinline]] bool WriteRest(int fd, const std::string& bytes, size_t done) {
  while (done < bytes.size()) {
    size_t part = bytes.size() - done;
    if (SignalWatch::TerminatePending()) [[unlikely]] {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, kEndingWaitMs) <= 0 || !(out.revents & POLLOUT)) return false;
      part = std::min(part, kEndingPart);
    }
    const ssize_t wrote = write(fd, bytes.data() + done, part);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      int ready;
      // The wait's timer may end this poll too; only an ending signal gives up.
      do ready = poll(&out, 1, 1000);
      while (ready < 0 && errno == EINTR && !SignalWatch::TerminatePending());
      if (ready <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Functions marked QY_KEY_PATH are on the path of a typed key, laid out in the order
// they run (console/key_path.h).
QY_KEY_PATH(QY_PLACE_ECHO) bool WriteAll(int fd, const std::string& bytes) {
  // One write nearly always takes everything; a write that cannot (or fails, when it
  // is tried again) and an ending signal go the long way.
  if (!bytes.empty() && !SignalWatch::TerminatePending()) [[likely]] {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote == static_cast<ssize_t>(bytes.size())) [[likely]]
      return true;
    return WriteRest(fd, bytes, wrote > 0 ? static_cast<size_t>(wrote) : 0);
  }
  return WriteRest(fd, bytes, 0);
}

constexpr int kAnswerWaitMs = 200;
constexpr const char* kKittyBasePush = "\x1b[>1u";  // Esc and Alt chords disambiguated
constexpr const char* kKittyPush = "\x1b[>29u";     // all keys as escape codes, with text
constexpr const char* kKittyPop = "\x1b[<u";

}  // namespace

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string& error) {
  return Open(TtyOptions{}, error);
}

std::unique_ptr<TtyTerminal> TtyTerminal::Open(const TtyOptions& options, std::string& error) {
  if (!isatty(options.in_fd) || !isatty(options.out_fd)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  std::string term = options.term;
  if (term.empty()) {
    const char* from_environment = std::getenv("TERM");
    term = from_environment ? from_environment : "";
  }
  if (term.empty()) {
    error = "TERM is not set, so the terminal type is not known";
    return nullptr;
  }
  // The profile (some 14 KB) is made on the heap: on the stack its pages would stay
  // part of the program's memory for the whole run.
  const auto profile = std::make_unique<TerminalProfile>();
  if (!ReadTerminalProfile(term, options.locale_name, *profile, error)) return nullptr;
  termios saved{};
  if (tcgetattr(options.in_fd, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(options, std::move(*profile), saved));
  if (!terminal->signals_->Ok()) {
    error = std::string("cannot watch for signals: ") + strerror(errno);
    terminal->restored_ = true;  // nothing was changed yet
    return nullptr;
  }
  terminal->Start();
  return terminal;
}

TtyTerminal::TtyTerminal(const TtyOptions& options, TerminalProfile&& profile, const termios& saved)
    : in_fd_(options.in_fd),
      out_fd_(options.out_fd),
      decoder_(profile.eight_bit_input ? KeyDecoder(profile.high_bytes) : KeyDecoder()),
      painter_(std::move(profile.codes)),
      profile_(std::move(profile)),
      saved_(saved),
      signals_(std::make_unique<SignalWatch>()) {
  decoder_.LineFeedIsEnter(profile_.line_feed_is_enter);
}

void* TtyTerminal::operator new(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align)) return memory;
  throw std::bad_alloc();
}

void TtyTerminal::operator delete(void* memory, std::align_val_t) { std::free(memory); }

TtyTerminal::~TtyTerminal() {
  try {
    Restore();
  } catch (...) {
  }
}

QY_KEY_PATH(QY_PLACE_CLOCK) int64_t TtyTerminal::NowMs() { return MonotonicMs(); }

void TtyTerminal::Start() {
  EnterRawMode();
  out_.clear();
  EnterModes(out_);
  // The questions. The device attributes question comes last: every terminal answers
  // it, and in order, so its answer means no other answer is still coming.
  if (!painter_.Codes().block_shape.empty()) out_ += "\x1bP$q q\x1b\\";
  if (profile_.ask_palette) out_ += "\x1b]4;255;?\a";
  if (profile_.asked_colour != 0) out_ += "\x1b]" + std::to_string(profile_.asked_colour) + ";?\a";
  out_ += "\x1b[?u";
  out_ += "\x1b[c";
  awaiting_answers_ = true;
  asked_at_ = NowMs();
  if (!Write(out_)) dead_ = true;
  UpdateSize();
}

void TtyTerminal::EnterRawMode() {
  termios raw = saved_;
  raw.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_iflag |= IGNBRK;  // a break gives no key, as Ctrl-Break gives none
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &raw);
}

void TtyTerminal::EnterModes(std::string& out) const {
  // A line-drawing set reached by shifting out (SO) is whatever set G1 holds, and
  // tmux and screen start G1 as ASCII: it is made the line-drawing set first, as
  // these terminals' entries ask (enacs).
  if (painter_.Codes().line_set_on == "\x0e") out += "\x1b)0";
  out += profile_.keypad_on;
  if (profile_.meta_escape) out += "\x1b[?1036h";
  out += profile_.cursor_colour_on;
  if (!colour_back_.empty()) out += profile_.asked_colour_on;
  if (kitty_base_on_) out += kKittyBasePush;
  if (kitty_on_) out += kKittyPush;
}

// What hands the terminal back: keyboard protocol, attributes, the user's cursor,
// keypad and Alt modes. At the end the cursor stays where the program left it; for a
// stop it goes to the row below, where the shell reports the stopped job.
void TtyTerminal::LeaveModes(bool stopping, std::string& out) {
  painter_.ReleaseScrollRegion(rows_, out);
  if (kitty_on_) out += kKittyPop;
  if (kitty_base_on_) out += kKittyPop;
  out += profile_.cursor_colour_off;
  out += colour_back_;
  out += painter_.Codes().plain;
  out += painter_.Codes().show;
  // Showing the cursor may also have changed its blinking (xterm's cnorm does), so the
  // user's own style goes back whenever the terminal told it; without an answer the
  // default style comes back only if the program changed the shape.
  if (saved_shape_ >= 0 && !painter_.Codes().block_shape.empty()) {
    out += "\x1b[" + std::to_string(saved_shape_) + " q";
  } else if (painter_.ShapeSent()) {
    out += profile_.shape_reset;
  }
  out += profile_.keypad_off;
  if (profile_.meta_escape) out += "\x1b[?1036l";
  if (stopping && presented_) {
    if (!too_small_) out += painter_.Codes().MoveTo(last_cursor_row_, 1);
    out += "\r\n";
  }
}

QY_KEY_PATH(QY_PLACE_ECHO) bool TtyTerminal::Write(const std::string& bytes) {
  if (dead_) return false;
  if (!WriteAll(out_fd_, bytes)) dead_ = true;
  return !dead_;
}

QY_KEY_PATH(QY_PLACE_PRESENT) void TtyTerminal::Present(Screen& screen) {
  if (dead_) Gone();
  last_screen_ = &screen;
  presented_ = true;
  last_cursor_row_ = screen.Row();
  if (too_small_) [[unlikely]] {
    if (!notice_shown_) Redraw();
    screen.Clean();
    return;
  }
  out_.clear();
  painter_.Paint(screen, out_);
  screen.Clean();
  if (!out_.empty() && !Write(out_)) Gone();
}

void TtyTerminal::Bell() {
  if (!Write(profile_.bell_code)) throw TerminalGone{};
}

void TtyTerminal::ReportLoneModifiers(bool on) {
  kitty_wanted_ = on;
  if (on && kitty_ == Kitty::kYes && !kitty_on_) {
    kitty_on_ = true;
    Write(kKittyPush);
  } else if (!on && kitty_on_) {
    kitty_on_ = false;
    Write(kKittyPop);
  }
}

// The first function of the typing path starts a page of code.
[[gnu::aligned(4096)]] QY_KEY_PATH(QY_PLACE_WAIT) void TtyTerminal::Wait(int64_t timeout_ms,
                                                                         KeySink& sink) {
  if (dead_) Gone();
  // The clock is read only where a deadline is in play: at the start of a timed wait,
  // after a wake that brought no key, and while a sequence is half decoded. Waiting for
  // the next key with nothing half decoded, or only looking whether input waits, needs
  // no time; nor does a wake that brings a key.
  const bool timed = timeout_ms > 0;
  const int64_t start = timed ? NowMs() : 0;
  bool polled = false;
  bool signalled = false;
  for (;;) {
    if (signalled) [[unlikely]] {
      signalled = false;
      HandleSignals(sink);
    }
    // Before the first poll the start is the time; after it, the clock is read here
    // only while a sequence is half decoded, else below once no key came.
    const bool pending = decoder_.Pending();
    int64_t now = pending ? NowMs() : start;
    if (pending && now >= pause_deadline_) decoder_.Timeout();
    HandleReplies();
    if (Deliver(sink)) return;
    if (polled) {
      if (timeout_ms == 0) return;
      if (timed) {
        if (!pending) now = NowMs();
        if (now - start >= timeout_ms) return;
      }
    }

    int64_t left = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - now);
    if (decoder_.Pending()) {
      const int64_t pause = std::max<int64_t>(0, pause_deadline_ - now);
      left = left < 0 ? pause : std::min(left, pause);
    }
    if (left != 0 && !decoder_.Pending() && signals_->ReadSleeps()) [[likely]] {
      // The wait for the next key sleeps in the read itself, so a key wakes the
      // program straight into the read's return: about 2 us sooner than a wake in
      // poll followed by a read. The watch's timer ends it at the deadline.
      const ssize_t got =
          signals_->SleepInRead(in_fd_, input_.data(), input_.size(), left, signalled);
      polled = true;
      if (got > 0) [[likely]] {
        // What the key's way to the echo reads, asked for at once: the lines come in
        // together rather than one after another as the way meets them.
        decoder_.Warm();
        painter_.Warm();
        WarmLine(out_.data());
      }
      TakeInput(got);
      continue;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {signals_->Fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    polled = true;
    if (ready < 0) [[unlikely]] {
      if (errno == EINTR || errno == EAGAIN) continue;  // the pipe says which signal
      Gone();
    }
    // The pipe stays readable until the signals are taken, so none is missed.
    signalled = fds[1].revents & POLLIN;
    if (fds[0].revents & POLLIN) {
      // While the kernel copies the input, the memory its keys' way to the echo reads
      // comes into the cache.
      decoder_.Warm();
      painter_.Warm();
      WarmLine(input_.data());
      WarmLine(out_.data());
      TakeInput(read(in_fd_, input_.data(), input_.size()));
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      Gone();
    }
  }
}

QY_KEY_PATH(QY_PLACE_READ) void TtyTerminal::TakeInput(ssize_t got) {
  if (got > 0) {
    for (ssize_t i = 0; i < got; ++i) decoder_.Add(input_[i]);
    if (decoder_.Pending()) pause_deadline_ = NowMs() + KeyDecoder::kTimeoutMs;
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  Gone();  // end of file or an error: the terminal has gone
}

void TtyTerminal::Gone() {
  dead_ = true;
  throw TerminalGone{};
}

QY_KEY_PATH(QY_PLACE_DELIVER) bool TtyTerminal::Deliver(KeySink& sink) {
  if (!decoder_.HasKeys()) return false;
  decoder_.DrainKeys([&sink](std::string_view key) { sink.KeyWentDown(key); });
  if (decoder_.TakeRefused() > 0) [[unlikely]]
    sink.CharacterRefused();
  return true;
}

// What HandleReplies checks inline has found something to do: replies, the wait for
// them, or the keyboard protocol to switch on.
void TtyTerminal::AnswerReplies() {
  if (decoder_.HasReplies()) {
    for (const TerminalReply& reply : decoder_.TakeReplies()) {
      switch (reply.kind) {
        case TerminalReply::Kind::kDeviceAttributes:
          awaiting_answers_ = false;  // the last answer
          if (kitty_ == Kitty::kUnknown) kitty_ = Kitty::kNo;
          break;
        case TerminalReply::Kind::kKeyboardFlags:
          kitty_ = Kitty::kYes;
          break;
        case TerminalReply::Kind::kPaletteColour:
          if (reply.number == 255 && profile_.ask_palette && !wide_colours_) {
            // Palette colour 255 exists: the terminal draws 256 colours.
            wide_colours_ = true;
            painter_.UseColours(profile_.wide_foreground, profile_.wide_background);
            if (presented_ && !restored_) Redraw();
          }
          break;
        case TerminalReply::Kind::kCursorStyle:
          saved_shape_ = reply.number;  // the style in force at start
          break;
        case TerminalReply::Kind::kTextColour:
          // The colour asked for: from now on it is the working colour, and the
          // terminal's own comes back at the end.
          if (reply.number == profile_.asked_colour && colour_back_.empty() && !restored_) {
            colour_back_ = "\x1b]" + std::to_string(reply.number) + ";" + reply.text + "\a";
            Write(profile_.asked_colour_on);
          }
          break;
      }
    }
  }
  if (awaiting_answers_ && NowMs() - asked_at_ > kAnswerWaitMs) [[unlikely]] {
    awaiting_answers_ = false;  // no answer: taken as no keyboard protocol
    if (kitty_ == Kitty::kUnknown) kitty_ = Kitty::kNo;
  }
  if (kitty_ == Kitty::kYes && !kitty_base_on_ && !restored_) [[unlikely]] {
    kitty_base_on_ = true;
    decoder_.KittyProtocol(true);
    Write(kKittyBasePush);
  }
  if (kitty_wanted_ && kitty_ == Kitty::kYes && !kitty_on_) [[unlikely]] {
    kitty_on_ = true;
    Write(kKittyPush);
  }
}

// A terminate signal: the keys read so far (a sequence cut short included) go to the
// sink first, so that a key that has been read is never lost, then the program ends.
void TtyTerminal::Terminated(KeySink& sink) {
  // Keys that came with the signal may still wait in the terminal (a wait that slept
  // in read saw the signal first and did not read): they are taken too.
  pollfd in{in_fd_, POLLIN, 0};
  if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN))
    TakeInput(read(in_fd_, input_.data(), input_.size()));
  if (decoder_.Pending()) decoder_.Timeout();
  Deliver(sink);
  throw TerminalGone{};
}

void TtyTerminal::HandleSignals(KeySink& sink) {
  SignalWatch::Arrived arrived = signals_->Take();
  if (!arrived.Any()) return;
  if (arrived.terminate) Terminated(sink);
  if (arrived.stop) {
    Suspend();
    const SignalWatch::Arrived after = signals_->Take();  // SIGCONT, perhaps a resize
    if (after.terminate) Terminated(sink);
  }
  if (arrived.stop || arrived.resume) Resume();
  UpdateSize();
  Redraw();
}

// A stop sent from outside: the terminal goes back to the shell as at exit, the
// program stops, and the code after raise() runs once it is continued.
void TtyTerminal::Suspend() {
  out_.clear();
  LeaveModes(true, out_);
  Write(out_);
  tcsetattr(in_fd_, TCSANOW, &saved_);
  raise(SIGSTOP);
}

void TtyTerminal::Resume() {
  EnterRawMode();
  out_.clear();
  EnterModes(out_);
  Write(out_);
  painter_.Invalidate();
}

void TtyTerminal::UpdateSize() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else if (profile_.entry_rows > 0 && profile_.entry_columns > 0) {
    rows_ = profile_.entry_rows;
    columns_ = profile_.entry_columns;
  }
  too_small_ = rows_ < kRows || columns_ < kColumns;
}

// Draws everything again: the last presented screen, or while the terminal is too
// small a one-line notice in its place.
void TtyTerminal::Redraw() {
  out_.clear();
  painter_.Invalidate();
  if (too_small_) {
    std::string notice = "Please make the terminal at least 80 x 25 (it is " +
                         std::to_string(columns_) + " x " + std::to_string(rows_) + ").";
    if (static_cast<int>(notice.size()) > columns_) notice.resize(static_cast<size_t>(columns_));
    out_ += painter_.Codes().plain;
    out_ += painter_.Codes().clear_all;
    out_ += notice;
    notice_shown_ = true;
  } else {
    notice_shown_ = false;
    if (last_screen_ == nullptr) return;  // the first Present draws everything
    painter_.Paint(*last_screen_, out_);
    last_screen_->Clean();
  }
  Write(out_);
}

void TtyTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  kitty_wanted_ = false;
  if (!dead_) {
    // Answers still on their way would land in the shell's input: wait for them.
    while (awaiting_answers_ && !dead_) {
      const int64_t left = asked_at_ + kAnswerWaitMs - NowMs();
      if (left <= 0) break;
      pollfd in{in_fd_, POLLIN, 0};
      const int ready = poll(&in, 1, static_cast<int>(left));
      // The wait's timer may still be running and end this poll early: only an ending
      // signal gives up on the answers.
      if (ready < 0 && errno == EINTR && !SignalWatch::TerminatePending()) continue;
      if (ready <= 0 || !(in.revents & POLLIN)) break;
      unsigned char bytes[512];
      const ssize_t got = read(in_fd_, bytes, sizeof bytes);
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) decoder_.Add(bytes[i]);
      decoder_.TakeKeys();
      HandleReplies();
    }
    out_.clear();
    LeaveModes(false, out_);
    // The notice of a window too small leaves the cursor at its end: the shell's
    // prompt goes on a line of its own.
    if (notice_shown_) out_ += "\r\n";
    kitty_on_ = false;
    kitty_base_on_ = false;
    Write(out_);
  }
  tcsetattr(in_fd_, TCSANOW, &saved_);
  signals_.reset();
}

}  // namespace qy
