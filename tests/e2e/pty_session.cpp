/*
 * Runs a program on a pseudo-terminal, shows its output to a libvterm emulator and lets a test
 * type keys, wait for what the screen shows and check how the terminal was left. Output reaches
 * Feed, which appends it to raw_ and passes it on to the emulator; emulated_ marks how far the
 * emulator has got. The emulator's callbacks keep the bell count and the cursor and alternate
 * screen state in the session. Start must come before anything is sent, and it refuses a second
 * program. TerminalLeftChanged judges both raw_ and the emulator, so it means most once WaitExit
 * has returned.
 */
#include "e2e/pty_session.h"

#include "console/cp437.h"
#include "e2e/terminal_output.h"
#include "support/pty_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qy::e2e {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting for ever. The cast drops
// fractions, so with 0.9 ms left this returns 0 and the deadline counts as reached.
int64_t MsUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : left.count();
}

SteadyClock::time_point DeadlineIn(int timeout_ms) {
  return SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
}

// Takes the status of a process that has ended: whatever is not a normal exit is read as death by
// a signal.
ExitStatus Decode(int wstatus) {
  if (WIFEXITED(wstatus)) return ExitStatus::Exited(WEXITSTATUS(wstatus));
  return ExitStatus::Signalled(WTERMSIG(wstatus));
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Reaps `pid` if it has ended.
std::optional<ExitStatus> Reap(pid_t pid) {
  if (const std::optional<int> wstatus = test::ReapIfEnded(pid)) return Decode(*wstatus);
  return std::nullopt;
}

// The string covers 0 to 15, so colour 11 prints as 'B'. Negative values must be caught before the
// lookup, since they would index in front of it.
char ColourDigit(int colour) {
  if (colour == kDefaultColour) return '.';
  if (colour < 0) return '?';
  return "0123456789ABCDEF"[colour];
}

}  // namespace

// The emulator's callbacks, with the session as their user data.
struct EmulatorCallbacks {
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    // A non-zero return tells libvterm that the event was handled.
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        session->cursor_visible_ = value->boolean;
        break;
      case VTERM_PROP_CURSORBLINK:
        session->cursor_blink_ = value->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        session->cursor_shape_ = value->number;
        break;
      case VTERM_PROP_ALTSCREEN:
        session->alt_screen_ = value->boolean;
        // Unlike alt_screen_, this flag is not cleared when the program goes back to the main
        // screen, so a test can still tell afterwards that the alternate one was used.
        if (value->boolean) session->alt_screen_used_ = true;
        break;
      default:
        break;
    }
    return 1;
  }
  // The emulator's replies to the program's queries go back as typed input.
  static void Output(const char* bytes, size_t len, void* user) {
    static_cast<PtySession*>(user)->Reply(bytes, len);
  }
};

namespace {
// The entries are matched by position to libvterm's struct, so their order matters; a null entry
// is an event not listened to. libvterm keeps the pointer rather than a copy, hence a table with
// static lifetime.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                       // damage
    nullptr,                       // moverect
    nullptr,                       // movecursor
    &EmulatorCallbacks::TermProp,  // settermprop
    &EmulatorCallbacks::Bell,      // bell
    nullptr,                       // resize
    nullptr,                       // sb_pushline
    nullptr,                       // sb_popline
};
}  // namespace

std::string ExitStatus::Describe() const {
  switch (kind) {
    case Kind::kRunning:
      return "still running";
    case Kind::kExited:
      return "exit status " + std::to_string(value);
    case Kind::kSignalled:
      return std::string("killed by signal ") + std::to_string(value) + " (" + strsignal(value) +
             ")";
  }
  return "?";
}

// GoogleTest finds this by argument type, so a failed EXPECT_EQ on an exit status prints words
// instead of raw bytes.
void PrintTo(const ExitStatus& status, std::ostream* os) { *os << status.Describe(); }

// Looks for the end before looking at the clock, so a child that has already ended is reported
// even with a timeout of 0, and one that ends during the last wait is still caught. On a timeout
// the child is left unreaped and a default ExitStatus comes back.
ExitStatus WaitForChild(pid_t pid, int timeout_ms) {
  const auto deadline = DeadlineIn(timeout_ms);
  const int pidfd = OpenPidFd(pid);
  for (;;) {
    if (auto status = Reap(pid)) {
      if (pidfd >= 0) close(pidfd);
      return *status;
    }
    const int64_t left = MsUntil(deadline);
    if (left == 0) break;
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      // The result is not needed: whether the child ended, time ran out or a signal broke the
      // wait, the next round's Reap and deadline decide. The deadline is fixed, so early wake-ups
      // do not lengthen the wait.
      poll(&ended, 1, static_cast<int>(left));
    } else {
      // Without a process descriptor, look again every 20 ms.
      poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, 20)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return {};
}

PtySession::PtySession(int rows, int cols) : EmulatedPty(rows, cols) {
  work_dir_ = root_.PathOf("work");
  home_dir_ = root_.PathOf("home");
  std::filesystem::create_directory(work_dir_);
  std::filesystem::create_directory(home_dir_);

  const char* path = getenv("PATH");
  // An empty PATH is treated like a missing one.
  Env()["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  Env()["HOME"] = home_dir_;
  Env()["TERM"] = "xterm-256color";
  Env()["LANG"] = "C.UTF-8";
  // A sanitizer build's settings reach the program under test as well.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) Env()[name] = value;
  }

  // The callbacks go in before the reset, so that the cursor properties the reset reports arrive
  // in the session's fields.
  vterm_screen_set_callbacks(screen(), &kScreenCallbacks, this);
  vterm_screen_reset(screen(), 1);
  // The state before the program has written anything, which TerminalLeftChanged later compares
  // with.
  start_cursor_blink_ = cursor_blink_;
  start_cursor_shape_ = cursor_shape_;
}

PtySession::~PtySession() {
  // The program ends before its directory goes.
  if (Pid() > 0 && !Ended()) {
    // SIGKILL cannot be caught or ignored, so a hung program ends too; the wait after it is still
    // bounded.
    Signal(SIGKILL);
    WaitEnd(kWaitMs);
  }
  // This asks about the whole running test, not this session: where a test has two sessions and
  // one comparison fails, both keep their files.
  if (::testing::Test::HasFailure()) {
    // Every byte the program wrote, for a replay of the failing screen.
    root_.Keep();
    std::ofstream(root_.PathOf("output.raw"), std::ios::binary)
        .write(raw_.data(), static_cast<std::streamsize>(raw_.size()));
    std::cerr << "[ kept the session's files, and its output as output.raw, in " << root_.path()
              << " ]\n";
  }
}

// No value removes the variable, including one the constructor put in; an empty string keeps it,
// set to nothing.
void PtySession::SetEnv(const std::string& name, std::optional<std::string> value) {
  if (value) {
    Env()[name] = *value;
  } else {
    Env().erase(name);
  }
}

void PtySession::WriteFile(const std::string& name, std::string_view bytes) const {
  std::ofstream out(work_dir_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Empty optional when the file cannot be opened; a file that exists with no bytes gives an empty
// string, so a test can tell the two apart.
std::optional<std::string> PtySession::ReadFile(const std::string& name) const {
  std::ifstream in(work_dir_ + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

::testing::AssertionResult PtySession::Start(std::vector<std::string> argv) {
  if (Pid() > 0) return ::testing::AssertionFailure() << "the session has already started";
  if (argv.empty()) {
#ifdef QY_BINARY
    argv = {QY_BINARY};
#else
    return ::testing::AssertionFailure() << "no program given and no diary binary built";
#endif
  }
  // A non-zero result is an errno value, which strerror puts into words.
  if (const int failed = Spawn(std::move(argv), work_dir_)) {
    return ::testing::AssertionFailure() << "forkpty: " << strerror(failed);
  }
  return ::testing::AssertionSuccess();
}

// Problems are recorded as non-fatal failures, so the test goes on after them. A write that failed
// with the error still 0 is passed over in silence.
void PtySession::Send(std::string_view bytes) {
  int error = 0;
  switch (SendAll(bytes, kWaitMs, &error)) {
    case Sent::kAll:
      break;
    case Sent::kStalled:
      ADD_FAILURE() << "the program took no input for " << kWaitMs << " ms\n" << Dump();
      break;
    case Sent::kFailed:
      if (error != 0) ADD_FAILURE() << "writing to the pty: " << strerror(error);
      break;
  }
}

// The gap lies between keys, not before the first or after the last: three keys with a gap of 50
// ms take about 100 ms. Output is read during the gap, so the program is not held up by a full pty
// while it waits for the next key.
void PtySession::SendKeys(const std::vector<std::string_view>& keys, int gap_ms) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) {
      const auto until = DeadlineIn(gap_ms);
      while (MsUntil(until) > 0 && Pump(static_cast<int>(MsUntil(until)))) {
      }
      // Pump may return false before the gap is over; the remainder is slept out, so the next key
      // does not come early.
      if (MsUntil(until) > 0) poll(nullptr, 0, static_cast<int>(MsUntil(until)));
    }
    Send(keys[i]);
  }
}

void PtySession::AnswerQuery(std::string query, std::string answer) {
  // An empty query would match at every position of the output, so it is dropped here.
  if (!query.empty()) answers_.emplace_back(std::move(query), std::move(answer));
}

void PtySession::EmulateText(const char* bytes, size_t len) {
  if (!latin1_) {
    Emulate(bytes, len);
    return;
  }
  std::string utf8;
  for (size_t i = 0; i < len; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Each byte is its own character and goes on as UTF-8: 0xe9 becomes the two bytes c3 a9. Bytes
    // 0x80 to 0x9f would be control codes to the emulator, so they are shown as the replacement
    // character instead.
    AppendUtf8(utf8, byte >= 0x80 && byte < 0xa0 ? 0xfffd : byte);
  }
  Emulate(utf8.data(), utf8.size());
}

void PtySession::Feed(const char* bytes, size_t len) {
  const size_t start = raw_.size();
  raw_.append(bytes, len);
  // The queries that end in these bytes (one may have begun in an earlier read), in
  // the order they end: the emulator takes the output up to each, then it is answered.
  std::vector<std::pair<size_t, const std::string*>> ends;
  for (const auto& [query, answer] : answers_) {
    // Starts just far enough back that a match must use at least one new byte. With 10 bytes held
    // before and a query of 4, the search begins at 7; a match at 6 would lie wholly in the old
    // bytes and was answered then.
    const size_t from = start >= query.size() ? start - query.size() + 1 : 0;
    for (size_t at = raw_.find(query, from); at != std::string::npos;
         at = raw_.find(query, at + 1)) {
      ends.emplace_back(at + query.size(), &answer);
    }
  }
  // The matches were gathered query by query, so they need sorting by end. The loop below relies
  // on that order: it only ever moves forward through raw_.
  std::sort(ends.begin(), ends.end());
  // A read may end inside a character. The emulator is not given its first bytes on
  // their own: it would show them as a character of their own (or two) and push the
  // rest of the row on by a cell. They wait for the next read.
  size_t whole = raw_.size();
  // Counted over the bytes not yet emulated, including any held back last time. If a read ends in
  // c3, that byte stays out; when a9 follows, both go in together.
  if (!latin1_) whole -= IncompleteUtf8Tail(std::string_view(raw_).substr(emulated_));
  size_t fed = emulated_;
  for (const auto& [end, answer] : ends) {
    // Each end lies beyond the old output, and emulated_ never does, so the length cannot go below
    // zero. Two queries ending at the same byte give a length of 0 the second time, and both are
    // answered.
    EmulateText(raw_.data() + fed, end - fed);
    fed = end;
    Reply(answer->data(), answer->size());
  }
  // A query may itself end in the bytes that were to be held back, leaving fed past whole. The
  // unsigned difference would then wrap to a huge length.
  if (whole > fed) {
    EmulateText(raw_.data() + fed, whole - fed);
    fed = whole;
  }
  emulated_ = fed;
}

bool PtySession::Pump(int timeout_ms) { return EmulatedPty::Pump(timeout_ms); }

void PtySession::OutputEnded() {
  // No more bytes can come: a character left unfinished shows as the emulator takes it.
  EmulateText(raw_.data() + emulated_, raw_.size() - emulated_);
  // Nothing is left over, so a second call would emulate no byte twice.
  emulated_ = raw_.size();
}

::testing::AssertionResult PtySession::Failure(const std::string& what) const {
  return ::testing::AssertionFailure() << what << "\n" << Dump() << DumpColours();
}

::testing::AssertionResult PtySession::WaitFor(const std::function<bool()>& done,
                                               const std::string& what, int timeout_ms) {
  // A closed pty and a program that has let go of the terminal are told apart from a timeout,
  // because allowing more time would help only with the last.
  switch (PumpUntil(done, timeout_ms)) {
    case Waited::kDone:
      return ::testing::AssertionSuccess();
    case Waited::kClosed:
      return Failure("never saw " + what + " (the pty is closed)");
    case Waited::kEnded:
      return Failure("never saw " + what + " (the program closed the terminal)");
    case Waited::kTimedOut:
      break;
  }
  return Failure("never saw " + what + " within " + std::to_string(timeout_ms) + " ms");
}

::testing::AssertionResult PtySession::WaitForText(int row, int col, std::string_view text,
                                                   int timeout_ms) {
  size_t cells = 0;
  // Counts the bytes that do not continue a UTF-8 character, so "é" (c3 a9) counts once. This
  // takes one cell per character; text with double-width or combining characters would not fit the
  // count.
  for (unsigned char c : text) cells += (c & 0xC0) != 0x80;
  const std::string want(text);
  std::ostringstream what;
  what << "\"" << want << "\" at row " << row << ", column " << col;
  return WaitFor([&] { return Text(row, col, static_cast<int>(cells)) == want; }, what.str(),
                 timeout_ms);
}

::testing::AssertionResult PtySession::WaitForBells(int count, int timeout_ms) {
  // The count runs from the start of the session, not from this call: after a wait for 3 bells,
  // waiting for two more means asking for 5. Extra bells also satisfy it.
  return WaitFor([&] { return bells_ >= count; }, std::to_string(count) + " bells", timeout_ms);
}

void PtySession::Settle(int quiet_ms, int timeout_ms) { EmulatedPty::Settle(quiet_ms, timeout_ms); }

// Rows and columns count from 1. A place off the screen records a failure and gives a default
// cell, so a loop over cells can carry on.
Cell PtySession::CellAt(int row, int col) const {
  Cell cell;
  if (row < 1 || row > Rows() || col < 1 || col > Cols()) {
    ADD_FAILURE() << "no cell at row " << row << ", column " << col;
    return cell;
  }
  return EmulatedCell(screen(), row, col);
}

std::string PtySession::Text(int row, int col, int len) const {
  if (row < 1 || row > Rows()) {
    ADD_FAILURE() << "no row " << row;
    return "";
  }
  return EmulatedPty::Text(row, col, len);
}

int PtySession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt()), &pos);
  // libvterm counts from 0, the session's callers from 1.
  return pos.row + 1;
}

int PtySession::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt()), &pos);
  return pos.col + 1;
}

std::string PtySession::Dump() const {
  std::ostringstream out;
  out << "screen " << Rows() << "x" << Cols() << ", cursor at row " << CursorRow() << ", column "
      << CursorCol() << (cursor_visible_ ? " (visible)" : " (hidden)") << ", bells " << bells_
      << "\n";
  std::string tens = "    ";
  std::string units = "    ";
  for (int c = 1; c <= Cols(); ++c) {
    // The ruler is read downwards: column 20 has '2' over '0'. Only the last digit of the tens is
    // kept, so column 100 shows '0' over '0'.
    tens += c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ';
    units += static_cast<char>('0' + c % 10);
  }
  out << tens << "\n" << units << "\n" << ScreenRows();
  return out.str();
}

std::string PtySession::DumpColours() const {
  std::ostringstream out;
  out << "colours as foreground/background, DOS numbers in hex ('.' default, '?' another index):\n";
  for (int r = 1; r <= Rows(); ++r) {
    std::string fg;
    std::string bg;
    for (int c = 1; c <= Cols(); ++c) {
      const Cell cell = CellAt(r, c);
      fg += ColourDigit(cell.fg);
      bg += ColourDigit(cell.bg);
    }
    out << RowLabel(r) << fg << "| " << bg << "|\n";
  }
  return out.str();
}

// Empty when nothing is amiss; otherwise each problem is listed, ending in "; ", so one failed
// comparison with "" names them all. Modes, keypad, scroll region, cursor colour and keyboard
// levels come from the raw output; the cursor's look, the alternate screen and the pen come from
// the emulator.
std::string PtySession::TerminalLeftChanged() const {
  const LeftModes left = ModesLeftBy(raw_);
  // The names bind by position, so they must follow the order of the fields in LeftModes.
  const auto& [modes, keypad_application, scroll_region, cursor_colour_set, keyboard_levels] = left;
  std::ostringstream problems;
  for (const auto& [mode, set] : modes) {
    // Cursor visibility and blinking are checked through the emulator below; 1048
    // saves and restores the cursor rather than being a mode.
    if (mode == 25 || mode == 12 || mode == 1048) continue;
    // So mode 7 is a problem when left reset, and any other mode checked here when left set.
    const bool set_at_start = mode == 7;  // autowrap is on in a terminal's default state
    if (set != set_at_start)
      problems << "mode ?" << mode << " left " << (set ? "set" : "reset") << "; ";
  }
  if (keypad_application.value_or(false)) problems << "keypad left in application mode; ";
  // An empty region is the plain reset, and "1;25" on 25 rows spells out the same full screen, so
  // both pass.
  if (scroll_region && !scroll_region->empty() && *scroll_region != "1;" + std::to_string(Rows())) {
    problems << "scroll region left as " << *scroll_region << "; ";
  }
  if (!cursor_visible_) problems << "cursor left hidden; ";
  if (cursor_colour_set) problems << "cursor colour left set; ";
  if (keyboard_levels > 0)
    problems << "keyboard protocol left pushed " << keyboard_levels << " times; ";
  if (cursor_shape_ != start_cursor_shape_ || cursor_blink_ != start_cursor_blink_) {
    problems << "cursor shape " << cursor_shape_ << (cursor_blink_ ? " blinking" : " steady")
             << ", was " << start_cursor_shape_ << (start_cursor_blink_ ? " blinking" : " steady")
             << "; ";
  }
  if (alt_screen_) problems << "alternate screen left on; ";
  VTermState* state = vterm_obtain_state(vt());
  VTermValue value;
  // The pen is what the next character written would look like, so a colour still set here would
  // carry over into whatever prints next.
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) problems << "foreground colour left set; ";
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) problems << "background colour left set; ";
  for (VTermAttr attr :
       {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE, VTERM_ATTR_UNDERLINE}) {
    vterm_state_get_penattr(state, attr, &value);
    // The value is a union: libvterm gives underline as a number, for its styles, and the other
    // three as booleans, so each must be read through its own member.
    const bool on = attr == VTERM_ATTR_UNDERLINE ? value.number != 0 : value.boolean;
    if (on) problems << "pen attribute " << attr << " left on; ";
  }
  return problems.str();
}

void PtySession::Resize(int rows, int cols) {
  if (const int failed = EmulatedPty::Resize(rows, cols)) {
    ADD_FAILURE() << "TIOCSWINSZ: " << strerror(failed);
  }
}

// A process can be reaped only once, so its status is kept and later calls return it at once.
// After a timeout nothing is kept, and a later call waits again; a session that never started
// gives a default status.
ExitStatus PtySession::WaitExit(int timeout_ms) {
  if (exit_) return *exit_;
  if (Pid() <= 0) return {};
  if (const std::optional<int> wstatus = WaitEnd(timeout_ms)) exit_ = Decode(*wstatus);
  return exit_.value_or(ExitStatus{});
}

}  // namespace qy::e2e
