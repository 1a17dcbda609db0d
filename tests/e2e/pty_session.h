// A program run under a pseudo-terminal of its own and read back through a terminal
// emulator (libvterm), so that a test sees what a user at a real terminal would see:
// the glyphs and colours of every cell, the cursor, the bells, the bytes sent, the exit.
// It is the kit's session (support/emulated_pty.h) with what the tests add: a working
// directory of its own, answers to queries, the emulator's state and GoogleTest's
// failures.
//
// A session is set up first (environment, files in its working directory), then
// started. Everything the program writes is fed to the emulator as it is read; the
// emulator's own replies (to device-attribute or status queries) go back to the
// program as a real terminal's would, and so do the answers a test sets up for the
// questions the emulator does not know. Nothing else is answered or typed on its own.
// Waiting never spins: output is pumped with poll() until a condition holds or a
// deadline passes, and a failed wait carries the whole screen in its message.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <vterm.h>

#include "e2e/terminal_output.h"
#include "support/emulated_pty.h"
#include "support/temp_dir.h"

namespace qy::e2e {

// Generous, since the machines that run the tests are shared and slow.
inline constexpr int kWaitMs = 10000;

// Bytes as a terminal of the xterm family sends them for some keys.
namespace xterm_keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF12 = "\x1b[24~";
inline constexpr std::string_view kCtrlZ = "\x1a";
}  // namespace xterm_keys

// How a child process ended, or that it had not ended when the wait gave up.
struct ExitStatus {
  enum class Kind { kRunning, kExited, kSignalled };
  Kind kind = Kind::kRunning;
  int value = 0;  // the exit code or the signal number

  static ExitStatus Exited(int code) { return {Kind::kExited, code}; }
  static ExitStatus Signalled(int signal) { return {Kind::kSignalled, signal}; }
  bool operator==(const ExitStatus&) const = default;
  std::string Describe() const;
};
void PrintTo(const ExitStatus& status, std::ostream* os);

// Waits up to `timeout_ms` for the child `pid` to end and reaps it.
ExitStatus WaitForChild(pid_t pid, int timeout_ms);

class PtySession : private test::EmulatedPty {
 public:
  // Creates a fresh temporary directory holding the working directory and HOME, and
  // the default environment: TERM=xterm-256color, LANG=C.UTF-8, HOME, PATH.
  explicit PtySession(int rows = 25, int cols = 80);
  // Kills a program still running, and removes the temporary directory unless the
  // test has failed (then its path is printed, for a look at the files).
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Before Start: the environment is exactly this map (SetEnv with nullopt removes).
  void SetEnv(const std::string& name, std::optional<std::string> value);
  // Before Start: whenever the program's output holds `query`, `answer` goes back to it
  // as typed input at once, ahead of the emulator's replies to anything after the
  // query (as a terminal that knows the question answers it in order). For questions
  // the emulator leaves unanswered, such as the keyboard protocol's CSI ? u.
  void AnswerQuery(std::string query, std::string answer);
  // The emulator reads the program's output as Latin-1 rather than UTF-8, as a
  // terminal set to that character set does; a C1 byte (128 to 159) shows as U+FFFD.
  void SetLatin1(bool on) { latin1_ = on; }
  const std::string& Dir() const { return work_dir_; }   // the working directory
  const std::string& Home() const { return home_dir_; }  // HOME
  // Files in the working directory, byte for byte.
  void WriteFile(const std::string& name, std::string_view bytes) const;
  std::optional<std::string> ReadFile(const std::string& name) const;

  // Starts `argv` (default: the diary's binary) on the pty, in Dir().
  ::testing::AssertionResult Start(std::vector<std::string> argv = {});
  using EmulatedPty::Pid;

  // Input, as a user typing: the bytes go to the program in one write.
  void Send(std::string_view bytes);
  // Each key on its own, output pumped for `gap_ms` between them, so that a lone Esc
  // is not taken as the start of the key after it.
  void SendKeys(const std::vector<std::string_view>& keys, int gap_ms = 150);

  // Reads what the program has written within `timeout_ms` (0: only what is there)
  // and returns whether anything came.
  bool Pump(int timeout_ms);
  // Pumps until `done` holds; on a timeout, or when the program can write no more,
  // fails with `what` and the screen.
  ::testing::AssertionResult WaitFor(const std::function<bool()>& done, const std::string& what,
                                     int timeout_ms = kWaitMs);
  ::testing::AssertionResult WaitForText(int row, int col, std::string_view text,
                                         int timeout_ms = kWaitMs);
  ::testing::AssertionResult WaitForBells(int count, int timeout_ms = kWaitMs);
  // Pumps until nothing has come for `quiet_ms` (or `timeout_ms` has passed).
  void Settle(int quiet_ms = 300, int timeout_ms = kWaitMs);

  // The screen, rows and columns counted from 1 at the top left.
  int Rows() const { return RowCount(); }
  int Cols() const { return ColumnCount(); }
  Cell CellAt(int row, int col) const;
  // `len` cells from (row, col) as UTF-8, empty cells as spaces.
  std::string Text(int row, int col, int len) const;
  std::string RowText(int row) const { return Text(row, 1, Cols()); }
  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const { return cursor_visible_; }
  int CursorShape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool CursorBlink() const { return cursor_blink_; }
  int BellCount() const { return bells_; }
  bool AltScreenUsed() const { return alt_screen_used_; }
  // The screen as text with row numbers and the cursor; DumpColours adds fg and bg
  // grids as hex digits ('.' default, '?' unknown).
  std::string Dump() const;
  std::string DumpColours() const;

  // Every byte the program has written so far, and the part from `mark` on.
  const std::string& Raw() const { return raw_; }
  std::string RawSince(size_t mark) const { return raw_.substr(mark); }

  // What the program left changed in the terminal that it should have handed back:
  // DEC private modes and the keypad mode it set or reset and did not restore, the
  // cursor's visibility and shape, the colours of the pen, the alternate screen.
  // Empty when the terminal is as the program found it.
  std::string TerminalLeftChanged() const;

  // A new window size: the pty's size is set (the kernel then sends SIGWINCH) and the
  // emulator's screen follows.
  void Resize(int rows, int cols);
  // Closes our side of the pty, as a terminal window closed by its user.
  using EmulatedPty::CloseMaster;
  void Kill(int signal) { Signal(signal); }
  // Pumps output while waiting for the program to end.
  ExitStatus WaitExit(int timeout_ms = kWaitMs);
  using EmulatedPty::MasterOpen;

 private:
  friend struct EmulatorCallbacks;
  void Feed(const char* bytes, size_t len) override;
  void OutputEnded() override;
  void EmulateText(const char* bytes, size_t len);  // as UTF-8 or as Latin-1
  ::testing::AssertionResult Failure(const std::string& what) const;

  test::TempDir root_{"qy-e2e"};
  std::string work_dir_;
  std::string home_dir_;
  std::vector<std::pair<std::string, std::string>> answers_;  // query, answer
  bool latin1_ = false;
  std::optional<ExitStatus> exit_;

  std::string raw_;
  // How much of raw_ the emulator has had: all of it but for a character still
  // incomplete at its end, which waits for its other bytes.
  size_t emulated_ = 0;
  int bells_ = 0;
  bool cursor_visible_ = true;
  bool cursor_blink_ = true;
  int cursor_shape_ = 1;
  bool alt_screen_ = false;
  bool alt_screen_used_ = false;
  bool start_cursor_blink_ = true;
  int start_cursor_shape_ = 1;
};

}  // namespace qy::e2e
