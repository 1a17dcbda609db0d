// A program run under a pseudo-terminal of its own and read back through a terminal
// emulator (libvterm) on our side: the one session the end-to-end tests
// (e2e/pty_session.h) and the benchmark runner (bench/pty_child.h) both build on. It
// starts the program, writes to it while draining its output (so neither side blocks),
// feeds what it writes to the emulator (whose replies to the program's queries go back
// as typed input), pumps, settles, reads the screen's text and waits for the end.
// Waiting never spins: it sleeps in poll() on the pty and the process descriptor.
//
// What is fed can be intercepted (Feed), for a session that records the bytes or answers
// queries itself; the emulator then gets them through Emulate.
//
// Built without GoogleTest, into a library of the kit that the benchmarks link as well.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace qy::test {

class EmulatedPty {
 public:
  EmulatedPty(int rows, int cols);
  // Kills a program still running (SIGKILL) and reaps it.
  virtual ~EmulatedPty();
  EmulatedPty(const EmulatedPty&) = delete;
  EmulatedPty& operator=(const EmulatedPty&) = delete;

  // Before Spawn: the program's environment is exactly this map.
  std::map<std::string, std::string>& Env() { return env_; }
  // Starts `argv` in `dir` on the pty (tests/support/pty_spawn.h); 0 or the errno.
  int Spawn(std::vector<std::string> argv, const std::string& dir);
  pid_t Pid() const { return pid_; }

  enum class Sent { kAll, kStalled, kFailed };
  // Writes all of `bytes`, reading the program's output while the pty is full: kStalled
  // when it took nothing for `stall_ms`, kFailed when the pty is closed or failed (the
  // errno in `error`).
  Sent SendAll(std::string_view bytes, int stall_ms, int* error = nullptr);
  // Reads what the program has written within `timeout_ms` (0: only what is there) and
  // feeds it; whether anything came.
  bool Pump(int timeout_ms);
  // Reads and feeds everything there is now; whether anything came.
  bool ReadAvailable();

  enum class Waited { kDone, kTimedOut, kClosed, kEnded };
  // Pumps until `done` holds: kTimedOut after `timeout_ms`, kClosed when our side of the
  // pty is closed, kEnded when the program can write no more.
  Waited PumpUntil(const std::function<bool()>& done, int timeout_ms);
  // Pumps until nothing has come for `quiet_ms` (or `timeout_ms` has passed).
  void Settle(int quiet_ms, int timeout_ms);

  // The screen, rows and columns counted from 1: `len` cells from (row, col) as UTF-8,
  // empty cells as spaces, the right half of a wide glyph as nothing.
  std::string Text(int row, int col, int len) const;
  std::string RowText(int row) const { return Text(row, 1, cols_); }
  // Every row as " 1 |text|", one a line.
  std::string ScreenRows() const;
  static std::string RowLabel(int row);
  // A cell's glyph as Text shows it.
  static void AppendGlyph(std::string& text, const VTermScreenCell& cell);

  // Waits for the program to end, pumping its output meanwhile, and reaps it; then
  // takes what it wrote before it ended. The wait status, or none by `timeout_ms`.
  std::optional<int> WaitEnd(int timeout_ms);
  bool Ended() const { return wait_status_.has_value(); }
  void Signal(int signal);
  // Closes our side of the pty, as a terminal window closed by its user.
  void CloseMaster();
  // A new window size for the pty (the kernel then sends SIGWINCH) and the emulator;
  // the errno of TIOCSWINSZ or 0.
  int Resize(int rows, int cols);

  int RowCount() const { return rows_; }
  int ColumnCount() const { return cols_; }
  bool MasterOpen() const { return master_ >= 0; }
  bool AtEof() const { return eof_; }

 protected:
  // Everything read from the program goes here first; by default to the emulator.
  virtual void Feed(const char* bytes, size_t len);
  // After the program's side of the pty has closed (nothing more will be read).
  virtual void OutputEnded() {}
  // Bytes for the emulator, and bytes for the program as typed input.
  void Emulate(const char* bytes, size_t len);
  void Reply(const char* bytes, size_t len);
  VTerm* vt() const { return vt_; }
  VTermScreen* screen() const { return screen_; }
  // Our side of the pty, for a caller that reads it itself (a timed read), and the mark
  // that it has read the end.
  int Master() const { return master_; }
  void MarkEnded();

 private:
  // The emulator's replies to the program's queries go back as typed input.
  static void EmulatorOutput(const char* bytes, size_t len, void* user);

  int rows_;
  int cols_;
  std::map<std::string, std::string> env_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool eof_ = false;  // the program's side of the pty is closed
  std::optional<int> wait_status_;
};

// Milliseconds on the monotonic clock, for deadlines.
int64_t SteadyMs();

}  // namespace qy::test
