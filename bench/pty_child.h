// A program run for measuring under a pseudo-terminal of its own (80 x 25 unless told),
// with a terminal emulator (libvterm) on our side that reads its screen and answers its
// queries as a real terminal would.
//
// The measuring calls keep the emulator out of the timed stretch: a timed key is
// written, the clock stops when the first byte of the answer can be read, and only then
// is the answer read and fed to the emulator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/emulated_pty.h"

namespace qy::bench {

// Nanoseconds on the monotonic clock.
int64_t NowNs();

// The shared session (tests/support/emulated_pty.h) with the measuring calls.
class PtyChild : public test::EmulatedPty {
 public:
  // The program will run in `dir` (which must exist) with TERM=xterm-256color,
  // LANG=C.UTF-8, HOME=`dir`, and PATH and TZ as the bench has them.
  explicit PtyChild(std::string dir, int rows = 25, int cols = 80);

  void SetEnv(const std::string& name, const std::string& value) { Env()[name] = value; }
  // Starts `argv` (argv[0] found on PATH when it has no '/'). False with `error` set
  // when the pty cannot be had or the program cannot be started.
  bool Start(const std::vector<std::string>& argv, std::string& error);
  int64_t StartedNs() const { return started_ns_; }
  const std::string& Dir() const { return dir_; }

  // Input: the bytes go to the program as fast as it takes them, output being read
  // meanwhile. False when the program stopped taking input.
  bool Send(std::string_view bytes);
  // Pumps until `done` holds or `timeout_ms` passes; false on a timeout or when the
  // program can write no more.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms);
  bool WaitForText(int row, int col, std::string_view utf8, int timeout_ms);
  // Pumps until nothing has come for `quiet_ms`.
  void Settle(int quiet_ms, int timeout_ms = 10000) { EmulatedPty::Settle(quiet_ms, timeout_ms); }

  // A timed key: writes `bytes` and answers the nanoseconds until the first byte of
  // output could be read (-1 when none came within `timeout_ms`). Then reads the rest
  // of the answer until `quiet_us` pass with nothing more; `last_ns` is the time to the
  // last byte of it.
  int64_t TimedKey(std::string_view bytes, int quiet_us, int timeout_ms,
                   int64_t* last_ns = nullptr);
  // Writes `bytes` and answers the nanoseconds until the read after which `done` held
  // (the moment that read returned), or -1 after `timeout_ms`.
  int64_t TimedUntil(std::string_view bytes, const std::function<bool()>& done, int timeout_ms);

  // Every byte read from the program so far.
  uint64_t BytesOut() const { return bytes_out_; }
  bool RowHas(int row, std::string_view utf8) const;
  bool ScreenHas(std::string_view utf8) const;
  std::string Dump() const { return ScreenRows(); }

  // Waits for the program to end and reaps it: the exit status (a signal as 128 + it),
  // or none when it had not ended by then.
  std::optional<int> WaitExit(int timeout_ms);
  // Ends the program: SIGTERM, then SIGKILL if it has not ended within `grace_ms`.
  void Stop(int grace_ms = 3000);

 private:
  void Feed(const char* bytes, size_t len) override;
  // A write of `bytes` in one call, for a timed key; false when it did not go whole.
  bool WriteOnce(std::string_view bytes);

  std::string dir_;
  int64_t started_ns_ = 0;
  uint64_t bytes_out_ = 0;
};

}  // namespace qy::bench
