#include "console/console.h"

#include <algorithm>

#include "console/failure.h"
#include "console/key_path.h"

namespace qy {

// Functions marked QY_KEY_PATH are on the path of a typed key, laid out in the order
// they run (console/key_path.h).
QY_KEY_PATH(QY_PLACE_QUEUE) void Console::KeyWentDown(std::string_view code) {
  key_went_down_ = true;
  if (code.empty()) return;
  if (head_ >= 64 && head_ * 2 >= queue_.size()) [[unlikely]]
    DropTakenKeys();
  queue_.emplace_back(code);
}

// Keys keep coming while the queue is never emptied: the taken half goes.
void Console::DropTakenKeys() {
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

// Every wait that can sleep shows the model first: the user sees the screen as it
// stands whenever the program stops to wait.
QY_KEY_PATH(QY_PLACE_TAKE) void Console::WaitFor(int64_t timeout_ms) {
  if (timeout_ms != 0) terminal_.Present(screen_);
  terminal_.Wait(timeout_ms, *this);
  if (refused_) [[unlikely]] {
    refused_ = false;
    Beep();  // once for the refused characters of this wait
  }
}

void Console::RingBells(int bells) {
  for (; bells > 0; --bells) Beep();
}

[[gnu::hot]] std::string Console::PollKey() {
  if (head_ == queue_.size()) WaitFor(0);
  if (head_ == queue_.size()) return {};
  return std::string(TakeKey().View());
}

QY_KEY_PATH(QY_PLACE_CLOCK) void Console::AwaitKey() {
  while (head_ == queue_.size()) WaitFor(-1);
}

void Console::DiscardKeys() {
  WaitFor(0);
  queue_.clear();
  head_ = 0;
}

void Console::Beep() {
  terminal_.Present(screen_);
  terminal_.Bell();
  Sleep(kBellMs);
}

void Console::Sleep(int64_t ms) {
  const int64_t deadline = clock_.NowMs() + ms;
  for (;;) {
    int64_t now = clock_.NowMs();
    int64_t until = deadline;
    if (duty_ != nullptr) {
      const int64_t due = duty_->Serve(now);
      if (due >= 0 && due < until) until = due;
      now = clock_.NowMs();  // serving may have taken a while (a write and a sync)
    }
    if (now >= deadline) return;
    WaitFor(std::max<int64_t>(until - now, 1));
  }
}

void Console::SleepOrKey(int seconds) {
  // 18.2 ticks a second: 15 seconds are 273 ticks, 15000 ms.
  const int64_t ticks = seconds * 182 / 10;
  const int64_t deadline = clock_.NowMs() + ticks * 10000 / 182;
  WaitFor(0);  // keys already typed are queued, but do not end the wait
  key_went_down_ = false;
  terminal_.ReportLoneModifiers(true);
  try {
    for (int64_t left = deadline - clock_.NowMs(); left > 0 && !key_went_down_;
         left = deadline - clock_.NowMs()) {
      WaitFor(left);
    }
  } catch (...) {
    terminal_.ReportLoneModifiers(false);
    throw;
  }
  terminal_.ReportLoneModifiers(false);
}

void Console::EndProgram() { throw ProgramEnd{0}; }

}  // namespace qy
