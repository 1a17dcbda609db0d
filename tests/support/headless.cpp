/*
 * Plays a terminal and its clock from a script. Wait hands over the keys that are due and
 * otherwise moves the fake clock to the next key or to the end of the wait, while Present records
 * each show and then clears the change marks. The remaining functions turn a screen into text or
 * bytes for comparisons and failure messages.
 */
#include "support/headless.h"

#include "console/cp437.h"
#include "console/screen.h"

namespace qy::test {

// The last entry added whose time has come wins, whatever its time, so changes must be added in
// time order.
CivilDate FakeClock::Today() {
  CivilDate date = today_;
  for (const auto& [at, changed] : changes_) {
    if (now_ms_ >= at) date = changed;
  }
  return date;
}

void HeadlessTerminal::Type(std::string_view text, int64_t at_ms) {
  for (char byte : text) Key(std::string(1, byte), at_ms);
}

void HeadlessTerminal::Present(Screen& screen) {
  // The hook runs first, so a throw from it leaves the counts and the change marks as they were.
  if (on_present) on_present(screen);
  ++presents_;
  // Copied before Clean, so a kept shot still carries its change marks.
  if (keeping_shots_) shots_.push_back(screen);
  if (screen.AnyDirty()) ++dirty_presents_;
  screen.Clean();
}

bool HeadlessTerminal::DeliverDue(KeySink& sink) {
  bool delivered = false;
  // Looks only at the front: a key scripted behind a later one waits for it.
  while (!script_.empty() && script_.front().at_ms <= clock_.NowMs()) {
    Scripted key = std::move(script_.front());
    script_.pop_front();
    sink.KeyWentDown(key.modifier ? std::string() : key.code);
    delivered = true;
  }
  return delivered;
}

void HeadlessTerminal::Wait(int64_t timeout_ms, KeySink& sink) {
  if (timeout_ms > 0) ++timed_waits_;
  if (DeliverDue(sink) || timeout_ms == 0) return;
  if (script_.empty()) {
    if (timeout_ms < 0) throw ScriptEnded{};
    clock_.Advance(timeout_ms);
    return;
  }
  // At time 100 with a timeout of 50, a key due at 200 moves the clock to 150 and delivers
  // nothing; one due at 120 moves it to 120 and is delivered.
  const int64_t next = script_.front().at_ms;
  if (timeout_ms >= 0 && next > clock_.NowMs() + timeout_ms) {
    clock_.Advance(timeout_ms);
    return;
  }
  clock_.SetNow(next);
  DeliverDue(sink);
}

std::string RowText(const Screen& screen, int row, int column, int length) {
  return Utf8FromCp437(screen.Text(row, column, length));
}

std::string Dump(const Screen& screen) {
  std::string out = "\n+" + std::string(80, '-') + "+\n";
  for (int row = 1; row <= kRows; ++row) out += "|" + RowText(screen, row) + "|\n";
  out += "+" + std::string(80, '-') + "+ cursor " + std::to_string(screen.Row()) + "," +
         std::to_string(screen.Column()) + "\n";
  return out;
}

std::string ModelState(const Screen& screen) {
  std::string state;
  const auto add = [&state](int value) { state.push_back(static_cast<char>(value)); };
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      add(cell.code);
      add(cell.foreground);
      add(cell.background);
      add(cell.blink);
    }
    add(screen.RowDirty(row));
    if (screen.RowDirty(row)) {
      add(screen.DirtyFirst(row));
      add(screen.DirtyLast(row));
    }
  }
  for (int value : {screen.Row(), screen.Column(), screen.CursorRow(), screen.RegionTop(),
                    screen.RegionBottom(), screen.Foreground(), screen.Background(),
                    int{screen.CursorVisible()}, screen.ShapeFirst(), screen.ShapeLast()}) {
    add(value);
  }
  const ScrollRecord& scrolled = screen.Scrolled();
  add(scrolled.count);
  if (scrolled.count > 0) {
    add(scrolled.top);
    add(scrolled.bottom);
    add(scrolled.background);
  }
  return state;
}

}  // namespace qy::test
