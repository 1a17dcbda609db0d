// The headless twin of the terminal: scripted keys in, the screen model out, bells
// counted, and a clock the test sets. Time passes only when the program waits, and
// then jumps straight to the next scripted key or the end of the wait.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/machine.h"
#include "console/screen.h"

namespace qy::test {

// Thrown when the program waits for a key with no limit and the script has none left.
struct ScriptEnded {};

class FakeClock : public Clock {
 public:
  int64_t NowMs() override { return now_ms_; }
  CivilDate Today() override;
  void SetNow(int64_t ms) { now_ms_ = ms; }
  void Advance(int64_t ms) { now_ms_ += ms; }
  void SetToday(CivilDate date) { today_ = date; }
  // From `at_ms` on, Today() answers `date` (the clock passing midnight).
  void ChangeDateAt(int64_t at_ms, CivilDate date) { changes_.push_back({at_ms, date}); }

 private:
  int64_t now_ms_ = 0;
  CivilDate today_{1993, 3, 5};
  std::vector<std::pair<int64_t, CivilDate>> changes_;
};

class HeadlessTerminal : public Terminal {
 public:
  explicit HeadlessTerminal(FakeClock& clock) : clock_(clock) {}

  // A key press arriving at `at_ms` on the fake clock (default: already typed).
  void Key(std::string code, int64_t at_ms = 0) { script_.push_back({std::move(code), at_ms}); }
  // Each byte of `text` as a key of its own.
  void Type(std::string_view text, int64_t at_ms = 0);
  // A key that gives no code (a Shift key alone).
  void Modifier(int64_t at_ms) {
    Key("", at_ms);
    script_.back().modifier = true;
  }

  void Present(Screen& screen) override;
  void Wait(int64_t timeout_ms, KeySink& sink) override;
  void Bell() override { bell_times_.push_back(clock_.NowMs()); }
  void ReportLoneModifiers(bool on) override { reporting_modifiers_ = on; }

  // From now on a copy of the screen is kept at every show, so that a test can look at
  // what stood on it during a pause.
  void KeepShots() { keeping_shots_ = true; }
  // Called at every show before anything else, with the screen to show: a test may
  // throw from it (the terminal going away in the middle of a show).
  std::function<void(const Screen&)> on_present;
  const std::vector<Screen>& Shots() const { return shots_; }

  int Bells() const { return static_cast<int>(bell_times_.size()); }
  const std::vector<int64_t>& BellTimes() const { return bell_times_; }
  int Presents() const { return presents_; }
  // Waits with a deadline (timeout above 0): each is a wake-up of an idle program.
  int TimedWaits() const { return timed_waits_; }
  // Presents that found something changed on the screen: a redraw shows up here.
  int DirtyPresents() const { return dirty_presents_; }
  size_t KeysLeft() const { return script_.size(); }
  bool ReportingModifiers() const { return reporting_modifiers_; }

 private:
  struct Scripted {
    std::string code;
    int64_t at_ms;
    bool modifier = false;
  };
  bool DeliverDue(KeySink& sink);

  FakeClock& clock_;
  std::deque<Scripted> script_;
  std::vector<int64_t> bell_times_;
  int presents_ = 0;
  int timed_waits_ = 0;
  int dirty_presents_ = 0;
  bool reporting_modifiers_ = false;
  bool keeping_shots_ = false;
  std::vector<Screen> shots_;
};

// Keys as PollKey delivers them.
using keys::Ext;
inline const std::string kEnter = keys::Byte(keys::kEnter);
inline const std::string kEsc = keys::Byte(keys::kEsc);
inline const std::string kBackspace = keys::Byte(keys::kBackspace);
inline const std::string kF1 = Ext(keys::kF1);
inline const std::string kLeft = Ext(keys::kLeft);
inline const std::string kRight = Ext(keys::kRight);
inline const std::string kUp = Ext(keys::kUp);

// The whole screen as UTF-8 text, one line per row, for failure messages.
std::string Dump(const Screen& screen);
// Everything a reader of the model sees but the bells, as bytes to compare: every cell,
// the cursor, region, colour and cursor shape, the change marks of the changed rows and
// the scroll record. (The marks of rows not marked changed are nobody's business.)
std::string ModelState(const Screen& screen);
// A row's glyphs from `column` on, as UTF-8 (for comparing with box-drawing texts).
std::string RowText(const Screen& screen, int row, int column = 1, int length = 80);

}  // namespace qy::test
