// The whole program over a terminal that answers each screen as a user would, for runs
// whose path is not known in advance (a fault may end a visit anywhere): "y" at the date
// dialog, the keys of the text and then Esc at the typing screen, a key at every other
// screen that waits for one, and the chosen letter at the main menu, once. When the
// menu comes back the run is over. Every screen that was answered with a key is kept.
//
// A run is bounded: a program that waits far more often than the run can need is
// stopped with a Runaway, so a loop fails the test instead of hanging it (the fault
// injector's call limit does the same for file calls).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/screen.h"
#include "screens/diary.h"
#include "shell/shell.h"
#include "support/diary_texts.h"
#include "support/faulty_file_system.h"
#include "support/headless.h"

namespace qy::test {

// Runaway (thrown here for the waits, by the fault injector's call limit for the file
// calls) comes from the kit.
struct RunOver {};

class DrivenTerminal : public Terminal {
 public:
  DrivenTerminal(FakeClock& clock, std::string letter, std::vector<std::string> text, int max_waits)
      : clock_(clock), letter_(std::move(letter)), text_(std::move(text)), max_waits_(max_waits) {}

  void Watch(const Screen& screen) { screen_ = &screen; }
  // Runs `hook` once, just before the key of the text at `index` is delivered (at the
  // Esc when `index` is the text's length): another diary can do its work there.
  void Before(size_t index, std::function<void()> hook) {
    hook_at_ = index;
    hook_ = std::move(hook);
  }

  void Present(Screen& screen) override { screen.Clean(); }
  void Bell() override { ++bells_; }
  void Wait(int64_t timeout_ms, KeySink& sink) override {
    if (++waits_ > max_waits_) throw Runaway{"more than " + std::to_string(max_waits_) + " waits"};
    const Screen& s = *screen_;
    const bool typing =
        s.RegionBottom() == 21 && s.Text(22, 23, 39) == texts::kEnterTextNow && !esc_sent_;
    if (timeout_ms > 0 && typing && typed_ % kKeysBetweenPauses != 0) {
      // The text is typed quickly: the next key comes within a timed wait, except that
      // the typist pauses every kKeysBetweenPauses keys.
      clock_.Advance(1);
      TypeNext(sink);
      return;
    }
    if (timeout_ms > 0) clock_.Advance(timeout_ms);  // pauses and bells pass at once
    if (timeout_ms != -1) return;
    if (s.Text(16, 25, 34) == texts::kMenuPrompt) {
      if (entered_) throw RunOver{};
      entered_ = true;
      sink.KeyWentDown(letter_);
      return;
    }
    if (s.Text(13, 31, 23) == texts::kIsThisCorrect) {
      sink.KeyWentDown("y");
      return;
    }
    if (typing) {
      TypeNext(sink);
      return;
    }
    answered_.push_back(s);
    sink.KeyWentDown("k");
  }

  static constexpr size_t kKeysBetweenPauses = 100;

  // Keys of the text delivered (each one was handled before the next wait).
  size_t Typed() const { return typed_; }
  bool EscSent() const { return esc_sent_; }
  // The screens answered with a key, oldest first.
  const std::vector<Screen>& Answered() const { return answered_; }
  int Bells() const { return bells_; }

 private:
  void TypeNext(KeySink& sink) {
    if (hook_ && typed_ == hook_at_) std::exchange(hook_, nullptr)();
    if (typed_ < text_.size()) {
      sink.KeyWentDown(text_[typed_++]);
    } else {
      esc_sent_ = true;
      sink.KeyWentDown("\x1b");
    }
  }

  FakeClock& clock_;
  const Screen* screen_ = nullptr;
  std::string letter_;
  std::vector<std::string> text_;
  int max_waits_;
  int waits_ = 0;
  bool entered_ = false;
  size_t typed_ = 0;
  bool esc_sent_ = false;
  int bells_ = 0;
  std::vector<Screen> answered_;
  size_t hook_at_ = 0;
  std::function<void()> hook_;
};

// One run of the program from its start: the title screen, the menu, the screen of
// `letter` with its keys, and the menu again.
struct DrivenRun {
  enum class End { BackAtMenu, Fatal, Ended, Runaway };
  End end = End::BackAtMenu;
  std::string detail;  // the fatal failure's text or what ran away
};

inline DrivenRun RunDriven(Diary& diary) {
  DrivenRun run;
  try {
    RunDiary(diary);
  } catch (const RunOver&) {
    run.end = DrivenRun::End::BackAtMenu;
  } catch (const Runaway& runaway) {
    run.end = DrivenRun::End::Runaway;
    run.detail = runaway.what;
  } catch (const Failure& failure) {
    run.end = DrivenRun::End::Fatal;
    run.detail = failure.Text();
  } catch (const ProgramEnd&) {
    run.end = DrivenRun::End::Ended;
  }
  return run;
}

// The typed keys as the writer stores them: Backspace as byte 29, every other key's
// bytes as they are.
inline std::string StoredBytes(const std::vector<std::string>& keys, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count && i < keys.size(); ++i) {
    bytes += keys[i] == "\b" ? std::string(1, '\x1d') : keys[i];
  }
  return bytes;
}

}  // namespace qy::test
