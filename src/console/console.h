// The console contract every screen stands on: the screen model's operations, the
// keyboard's type-ahead queue, the bell, timed waits and the end of the program.
//
// Nothing here spins: every wait sleeps in the OS through the terminal, and the
// terminal is brought up to date only just before the program sleeps, so a burst of
// prints costs one refresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/look.h"
#include "console/machine.h"
#include "console/screen.h"

namespace qy {

// Work with times of its own that must keep them while the console waits on its own
// (the bell's wait and the pauses, which otherwise only queue the keys typed
// meanwhile): the writer's write-outs, and its storing of the keys queued behind a
// bell.
class WaitDuty {
 public:
  // Called before such a wait sleeps and whenever it wakes: does what is due at `now`
  // (keys may have been queued since the last call) and answers when it is next due, or
  // -1 when it waits for nothing.
  virtual int64_t Serve(int64_t now) = 0;

 protected:
  ~WaitDuty() = default;
};

class Console : private KeySink {
 public:
  Console(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

  void MoveCursor(int row, int column) { screen_.MoveCursor(row, column); }
  void SetCursor(std::optional<int> visible, std::optional<int> first = std::nullopt,
                 std::optional<int> last = std::nullopt) {
    screen_.SetCursor(visible, first, last);
  }
  // The diary's usual call: the one-line shape at kUnderlineScanLine, visibility
  // unchanged.
  void SetUnderlineCursor() { screen_.SetCursor(std::nullopt, kUnderlineScanLine); }
  void SetColour(int foreground, int background) { screen_.SetColour(foreground, background); }
  void ClearScreen() { screen_.ClearScreen(); }
  void PrintText(std::string_view text, Ending ending = Ending::NewLine) {
    screen_.PrintText(text, ending);
    if (const int bells = screen_.TakeBells(); bells > 0) [[unlikely]]
      RingBells(bells);
  }
  void SetPrintRegion(int top, int bottom) { screen_.SetPrintRegion(top, bottom); }
  int CursorRow() const { return screen_.CursorRow(); }

  // The oldest queued key (1 or 2 bytes), or the empty text at once.
  std::string PollKey();
  // Sleeps until a key is queued; takes nothing out of the queue. A poll loop calls
  // this after an empty poll instead of polling again at once.
  void AwaitKey();
  // The same for at most `ms`: answers whether a key is queued. It may return sooner,
  // without a key, when one went down that gives no code. The terminal's wait returns
  // only when keys came or the time has passed, so one wait does and no clock is read.
  bool AwaitKey(int64_t ms) {
    if (head_ == queue_.size() && ms > 0) WaitFor(ms);
    return head_ != queue_.size();
  }
  // The oldest queued key, taken without looking at the terminal, for a loop whose own
  // AwaitKey shows the screen and takes the next key in one sleep. A key must be queued.
  KeyCode TakeKey() {
    const KeyCode key = queue_[head_++];
    if (head_ == queue_.size()) {
      queue_.clear();
      head_ = 0;
    }
    return key;
  }
  // Shows the model now, as every wait does first.
  void Show() { terminal_.Present(screen_); }
  // Empties the key queue (Ctrl-C, the fatal path).
  void DiscardKeys();
  void Beep();
  // Ends at the first key that goes down after the wait began, or after `seconds`
  // counted in 18.2-per-second ticks. The key stays queued.
  void SleepOrKey(int seconds);
  // Sleeps for `ms` while keys typed meanwhile are queued (the pauses), serving the
  // wait duty, if one is set, on time.
  void Sleep(int64_t ms);
  [[noreturn]] void EndProgram();

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Clock& clock() { return clock_; }
  Terminal& terminal() { return terminal_; }
  size_t QueuedKeys() const { return queue_.size() - head_; }
  // The queued key `index` places behind the oldest (0), which TakeKey takes next.
  KeyCode QueuedKey(size_t index) const { return queue_[head_ + index]; }
  // The duty the console's own waits serve from now on (nullptr: none).
  void SetWaitDuty(WaitDuty* duty) { duty_ = duty; }

  // How long a bell keeps the program waiting, so that three in a row are heard as three.
  static constexpr int64_t kBellMs = 250;
  // The keyboard's type-ahead held 15 keys; what was typed beyond them was lost.
  static constexpr size_t kTypeAhead = 15;
  // At least kTypeAhead keys wait behind the key just taken: it comes from a burst (a
  // paste) that has outrun any keyboard. A key that would only ring the bell is then
  // dropped without a sound by the menu and the line input, so that a burst rings for
  // at most that many keys; a person's keys, typed ahead, never wait that deep.
  bool TypeAheadOverrun() const { return QueuedKeys() >= kTypeAhead; }

 private:
  void KeyWentDown(std::string_view code) override;
  void CharacterRefused() override { refused_ = true; }
  void DropTakenKeys();
  void WaitFor(int64_t timeout_ms);
  // Rings the bells that printed byte 7s asked for, one after the other.
  void RingBells(int bells);

  Screen screen_;
  Terminal& terminal_;
  Clock& clock_;
  // The type-ahead queue: keys from head_ on. It is emptied whenever the last key is
  // taken, and keeps its room, so queueing and taking keys allocates nothing.
  std::vector<KeyCode> queue_;
  size_t head_ = 0;
  bool key_went_down_ = false;
  bool refused_ = false;  // a refused character's bell is due
  WaitDuty* duty_ = nullptr;
};

}  // namespace qy
