// The whole program, soaked: the real diary over a headless terminal that answers every
// screen from a seeded random stream (menu letters, today's date or a typed one, text
// with pauses, Backspace, extended keys, Ctrl-Z, Esc, page keys, Quit and a new start,
// and now and then a burst of text with Ctrl-Z in it, the terminal hanging up while the
// keys behind the bell are queued),
// file faults injected at random through the file-system seam, the disk filling now and
// then, and the clock passing midnight. After every visit, back at the menu: each entry
// file holds exactly the bytes typed under its date, except bytes that the writer's
// failure screen (or the end after a hang-up) said went to a rescue file (which holds
// exactly them) or could not be saved; the index lists each date once and every entry file's date; the data directory
// holds nothing else; and no wait went by without progress (nothing hangs or spins).
//
// QUILLORY_SOAK_SECONDS=600 (and QUILLORY_SOAK_SEED) make a long run of the same test.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/rescue.h"
#include "platform/posix_file_system.h"
#include "platform/rescue_file.h"
#include "screens/diary.h"
#include "shell/shell.h"
#include "store/date_index.h"
#include "support/diary_texts.h"
#include "support/faulty_file_system.h"
#include "support/files_fixture.h"
#include "support/headless.h"

namespace qy::test {
namespace {

struct Figures {
  int64_t keys = 0;
  int visits = 0;
  int writer_visits = 0;
  int faults_armed = 0;
  int faults_struck = 0;
  int disk_full = 0;
  int rescued = 0;
  int told_lost = 0;
  int midnights = 0;
  int hang_ups = 0;
  int starts = 0;
  int64_t bytes_typed = 0;
};

// A failure the soak reports, with the seed's visit, so that it can be replayed.
struct SoakFailure {
  std::string what;
};

// Answers every wait of the program from the random stream, and keeps what the writer
// was given to store.
class SoakTerminal : public Terminal {
 public:
  SoakTerminal(FakeClock& clock, std::mt19937& random) : clock_(clock), random_(random) {}

  void Watch(const Screen& screen) { screen_ = &screen; }
  std::function<void()> at_menu;  // runs each time the menu waits for its letter

  void Present(Screen& screen) override { screen.Clean(); }
  // A hang-up armed by a burst comes as the bell rings, or in the bell's wait.
  void Bell() override {
    if (hang_up_ == HangUp::kAtBell) HangUpNow();
  }
  void Wait(int64_t timeout_ms, KeySink& sink) override {
    if (hang_up_ == HangUp::kInWait && timeout_ms > 0) HangUpNow();
    if (++waits_since_key_ > 2000) throw SoakFailure{"2000 waits without a key: the program spins"};
    if (++keys_since_menu_ > 20000) throw SoakFailure{"a visit that never ends" + Dump(*screen_)};
    const Screen& s = *screen_;
    const bool typing = s.RegionBottom() == 21 && s.Text(22, 23, 39) == texts::kEnterTextNow;
    if (typing && !esc_sent_) {
      if (!typing_) {
        typing_ = true;
        typed_.clear();
        next_key_at_ = clock_.NowMs() + Gap();
      }
      if (timeout_ms == 0) return;
      if (timeout_ms > 0 && clock_.NowMs() + timeout_ms < next_key_at_) {
        clock_.Advance(timeout_ms);
        return;
      }
      clock_.SetNow(std::max(clock_.NowMs(), next_key_at_));
      if (hang_up_ == HangUp::kNone && Chance(0.0005)) {
        Burst(sink);
      } else {
        Deliver(sink, TypingKey());
      }
      next_key_at_ = clock_.NowMs() + Gap();
      return;
    }
    if (timeout_ms > 0) {
      answered_date_ = false;  // a typed date that was refused is asked for again
      // Pauses, bells and the title's wait pass at once (keys typed ahead in them would
      // be the writer's first keys, which the model here does not follow).
      clock_.Advance(timeout_ms);
      return;
    }
    if (timeout_ms == 0) return;
    if (s.Text(16, 25, 34) == texts::kMenuPrompt) {
      keys_since_menu_ = 0;
      if (at_menu) at_menu();
      const double pick = Uniform(0, 999) / 1000.0;
      const char* letter = pick < 0.45   ? "w"
                           : pick < 0.60 ? "R"
                           : pick < 0.72 ? "r"
                           : pick < 0.84 ? "l"
                           : pick < 0.86 ? "q"
                           : pick < 0.93 ? "W"
                                         : "x";
      Deliver(sink, letter);
      return;
    }
    if (s.Text(14, 23, 14) == "Enter new date" && !answered_date_) {
      answered_date_ = true;
      static const char* const kDates[] = {"03-05-93", "03-06-93", "12-31-99", "01-01-00",
                                           "ab-cd-ef", "bad",      "1*-01-93", "03-05-9"};
      const std::string date = kDates[Uniform(0, 7)];
      for (char c : date) Deliver(sink, std::string(1, c));
      Deliver(sink, "\r");
      return;
    }
    if (s.Text(13, 31, 23) == texts::kIsThisCorrect && s.Text(14, 23, 14) != "Enter new date") {
      Deliver(sink, Chance(0.75) ? "y" : "n");
      return;
    }
    answered_date_ = false;
    // Any other wait for a key: a message screen, a page, the exit screen.
    if (typing_) {
      typing_ = false;
      esc_sent_ = false;
      hang_up_ = HangUp::kNone;
      outcome_ = s;
      writer_done_ = true;
    }
    Deliver(sink, Chance(0.1) ? kEsc : "k");
  }

  // What the writer was given in its last typing screen, as stored, and the screen
  // that ended it; reset by TakeVisit.
  bool TakeVisit(std::string& typed, Screen& outcome) {
    if (!writer_done_) return false;
    writer_done_ = false;
    typed = typed_;
    outcome = outcome_;
    return true;
  }
  // What the writer was given before the terminal hung up; reset by the call.
  bool TakeHungUpVisit(std::string& typed) {
    if (!hung_up_) return false;
    hung_up_ = false;
    typed = typed_;
    return true;
  }
  int64_t Keys() const { return keys_; }

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // Mostly quick typing, sometimes a pause longer than the writer's.
  int64_t Gap() { return Chance(0.08) ? Uniform(400, 3000) : Uniform(0, 250); }

  std::string TypingKey() {
    const int pick = Uniform(0, 999);
    std::string key;
    if (pick < 6) {
      esc_sent_ = true;  // no key after it until the screen that ends the visit
      return kEsc;
    }
    if (pick < 60)
      key = "\r";
    else if (pick < 100)
      key = "\b";
    else if (pick < 115)
      key = Ext(static_cast<uint8_t>(Uniform(59, 68)));  // F1 to F10
    else if (pick < 120)
      key = "\x1a";  // Ctrl-Z: beeps, not stored
    else if (pick < 130)
      key = "\t";
    else
      key = std::string(1, static_cast<char>(Uniform(32, 126)));
    if (key == "\b")
      typed_.push_back('\x1d');
    else if (key != "\x1a")
      typed_ += key;
    return key;
  }

  // Text, one to three Ctrl-Z and more text in one go, as a paste: the keys behind the
  // first bell are queued while it rings, and the terminal hangs up then.
  void Burst(KeySink& sink) {
    const auto text = [&](int count) {
      for (int i = 0; i < count; ++i) {
        const std::string key(1, static_cast<char>(Uniform(32, 126)));
        typed_ += key;
        Deliver(sink, key);
      }
    };
    text(Uniform(0, 20));
    for (int bells = Uniform(1, 3); bells > 0; --bells) Deliver(sink, "\x1a");
    text(Uniform(1, 40));
    hang_up_ = Chance(0.5) ? HangUp::kAtBell : HangUp::kInWait;
  }
  [[noreturn]] void HangUpNow() {
    hang_up_ = HangUp::kNone;
    typing_ = false;
    esc_sent_ = false;
    hung_up_ = true;
    throw TerminalGone{};
  }

  void Deliver(KeySink& sink, const std::string& key) {
    ++keys_;
    waits_since_key_ = 0;
    sink.KeyWentDown(key);
  }

  FakeClock& clock_;
  std::mt19937& random_;
  const Screen* screen_ = nullptr;
  int waits_since_key_ = 0;
  int keys_since_menu_ = 0;
  int64_t keys_ = 0;
  bool typing_ = false;
  bool writer_done_ = false;
  bool answered_date_ = false;
  bool esc_sent_ = false;  // the typed date's line waits for its answer
  enum class HangUp { kNone, kAtBell, kInWait } hang_up_ = HangUp::kNone;
  bool hung_up_ = false;  // the writer's visit ended by a hang-up, not yet taken
  int64_t next_key_at_ = 0;
  std::string typed_;
  Screen outcome_;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ') ++begin;
  return text.substr(begin);
}

class Soak {
 public:
  Soak(uint32_t seed) : random_(seed), terminal_(clock_, random_) { clock_.SetToday(today_); }

  // Runs program starts until `visits` visits or `seconds` have passed.
  Figures Run(int visits, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    PosixFileSystem rescue_fs(home_.path());
    RescueFile rescue({{home_.path(), &rescue_fs}});
    terminal_.at_menu = [&] {
      CheckAfterVisit();
      ++figures_.visits;
      if (figures_.visits >= visits || elapsed() > seconds) throw Done{};
      PrepareVisit();
    };
    try {
      for (;;) {
        ++figures_.starts;
        Console console(terminal_, clock_);
        terminal_.Watch(console.screen());
        Files files(faulty_);
        Diary diary(console, files);
        diary.rescue = &rescue;
        diary_ = &diary;
        try {
          RunDiary(diary);
        } catch (const TerminalGone&) {
          AfterHangUp(files, diary);
        } catch (const ProgramEnd&) {
        } catch (const Failure& failure) {
          throw SoakFailure{"a fatal end: " + failure.Text()};
        }
        diary_ = nullptr;
      }
    } catch (const Done&) {
    }
    figures_.keys = terminal_.Keys();
    return figures_;
  }

 private:
  struct Done {};

  void Fail(const std::string& what) {
    throw SoakFailure{"visit " + std::to_string(figures_.visits) + ": " + what};
  }

  void PrepareVisit() {
    faulty_.Heal();
    if (random_() % 100 < 30) {
      faulty_.FailCall(static_cast<int>(random_() % 40) + 1,
                       kErrors[random_() % (sizeof kErrors / sizeof kErrors[0])]);
      ++figures_.faults_armed;
    } else if (random_() % 100 < 5) {
      faulty_.SetRoom(static_cast<int64_t>(random_() % 300));
      ++figures_.disk_full;
    }
    if (random_() % 100 < 4) {
      // Midnight passes at a moment of the coming visit.
      today_.day = today_.day % 28 + 1;
      clock_.ChangeDateAt(clock_.NowMs() + static_cast<int64_t>(random_() % 20000), today_);
      ++figures_.midnights;
    }
    faults_before_ = faulty_.Faults();
  }

  void CheckAfterVisit() {
    figures_.faults_struck += faulty_.Faults() > faults_before_ ? 1 : 0;
    faulty_.Heal();
    std::string typed;
    Screen outcome;
    if (terminal_.TakeVisit(typed, outcome)) {
      size_t unstored = 0;
      std::optional<std::string> rescue_path;
      const std::string note = Trimmed(outcome.Text(15, 2, 78));
      if (Trimmed(outcome.Text(12, 33, 11)) != texts::kFileSaved && !note.empty()) {
        if (std::sscanf(note.c_str(), "The last %zu typed byte", &unstored) != 1) {
          Fail("an unreadable note: " + note);
        }
        const std::string second = Trimmed(outcome.Text(16, 2, 78));
        if (second == "they are saved in" || second == "it is saved in") {
          std::string path;
          for (int row = 17; row <= 22 && !Trimmed(outcome.Text(row, 2, 78)).empty(); ++row) {
            path += Trimmed(outcome.Text(row, 2, 78));
          }
          rescue_path = path;
        }
      }
      Account(typed, unstored, rescue_path, Trimmed(outcome.Text(12, 2, 78)) + " / " + note);
    }
    CheckFiles();
  }

  // The program ended in the writer as the terminal hung up: the channels are closed as
  // the program's end closes them, and what the entry did not take goes to a rescue file.
  void AfterHangUp(Files& files, Diary& diary) {
    std::string typed;
    if (!terminal_.TakeHungUpVisit(typed)) Fail("a hang-up outside the writer");
    ++figures_.hang_ups;
    try {
      files.CloseAll();
    } catch (const Failure&) {
    }
    const Unstored unstored = RescueUnwritten(files, kDiaryChannel, diary.rescue, diary.entry_date);
    std::optional<std::string> rescue_path;
    if (unstored.rescue_tried && unstored.rescue.saved) rescue_path = unstored.rescue.path;
    Account(typed, unstored.bytes, rescue_path, "hung up");
    faulty_.Heal();
    CheckFiles();
  }

  // A writer's visit that was given `typed`: the last `unstored` bytes did not reach the
  // entry, and are in the rescue file at `rescue_path` (or were told lost).
  void Account(const std::string& typed, size_t unstored,
               const std::optional<std::string>& rescue_path, const std::string& outcome) {
    ++figures_.writer_visits;
    figures_.bytes_typed += static_cast<int64_t>(typed.size());
    const std::string date = diary_ ? diary_->entry_date : std::string();
    if (unstored > typed.size()) Fail("more unstored bytes than typed");
    if (unstored > 0 && rescue_path) {
      const std::optional<std::string> rescued = ReadPath(*rescue_path);
      if (!rescued || *rescued != typed.substr(typed.size() - unstored)) {
        Fail("the rescue file " + *rescue_path + " does not hold the last " +
             std::to_string(unstored) + " typed bytes");
      }
      ++figures_.rescued;
    } else if (unstored > 0) {
      ++figures_.told_lost;  // the screen said they could not be saved
    }
    last_visit_ = date + ", visit " + std::to_string(figures_.visits) + ": " + outcome + " typed " +
                  std::to_string(typed.size()) + " faults " +
                  std::to_string(faulty_.Faults() - faults_before_);
    expected_[date] += typed.substr(0, typed.size() - unstored);
  }

  static std::optional<std::string> ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void CheckFiles() {
    const std::string index = data_.Get(kDateIndexName).value_or("");
    std::map<std::string, int> listed;
    for (size_t at = 0; at < index.size();) {
      const size_t end = index.find("\r\n", at);
      if (end == std::string::npos) Fail("a half line in the index");
      ++listed[index.substr(at, end - at)];
      at = end + 2;
    }
    for (const auto& [date, count] : listed) {
      if (count > 1) Fail(date + " is listed " + std::to_string(count) + " times");
    }
    for (const std::string& name : data_.Names()) {
      if (name == kDateIndexName) continue;
      if (!listed.count(name)) Fail("an entry file whose date is not listed: " + name);
      // (An empty one may stay where its opening made it and then failed: it is listed.)
      if (!expected_.count(name) && !data_.Get(name).value_or("").empty()) {
        Fail("a file nobody wrote: " + name);
      }
    }
    for (const auto& [date, bytes] : expected_) {
      const std::string entry = data_.Get(date).value_or("");
      if (entry != bytes) {
        size_t at = 0;
        while (at < entry.size() && at < bytes.size() && entry[at] == bytes[at]) ++at;
        Fail(date + " holds " + std::to_string(entry.size()) + " bytes, " +
             std::to_string(bytes.size()) + " were typed and stored; they part at " +
             std::to_string(at) + ": " + testing::PrintToString(entry.substr(at, 12)) + " / " +
             testing::PrintToString(bytes.substr(at, 12)) + "\nthe visit before: " + last_visit_);
      }
    }
  }

  static constexpr int kErrors[] = {ENOSPC, EIO, EACCES, EMFILE, EROFS, ENOENT};

  std::mt19937 random_;
  FakeClock clock_;
  CivilDate today_{1993, 3, 5};
  SoakTerminal terminal_;
  TempDir data_;
  TempDir home_;
  PosixFileSystem posix_{data_.path()};
  FaultyFileSystem faulty_{posix_};
  Diary* diary_ = nullptr;
  std::map<std::string, std::string> expected_;
  Figures figures_;
  int faults_before_ = 0;
  std::string last_visit_;  // the last writer's visit: its date, outcome and faults
};

double EnvNumber(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atof(value) : fallback;
}

TEST(Soak, TheWholeDiaryUnderRandomKeysFaultsAndMidnightsLosesNothingUntold) {
  const auto seconds = EnvNumber("QUILLORY_SOAK_SECONDS", 0);
  const auto seed = static_cast<uint32_t>(EnvNumber("QUILLORY_SOAK_SEED", 19930305));
  // The test suite's run is short and bounded: a fixed number of visits (about two
  // seconds), cut short after fifteen on a slow build (the sanitizers make a visit about
  // twenty times dearer); a long run (QUILLORY_SOAK_SECONDS) goes by time.
  const int visits = seconds > 0 ? INT32_MAX : 2000;
  constexpr double kBoundedSeconds = 15;
  const auto start = std::chrono::steady_clock::now();
  Soak soak(seed);
  Figures f;
  try {
    f = soak.Run(visits, seconds > 0 ? seconds : kBoundedSeconds);
  } catch (const SoakFailure& failure) {
    FAIL() << "seed " << seed << ", " << failure.what;
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "[ figures  ] soak, seed %u: %d visits (%d writing), %lld keys, %lld bytes typed, "
      "%d program starts, %d faults armed (%d struck), %d disks full, %d rescue files, "
      "%d told lost, %d midnights, %d hang-ups, %.1f s\n",
      seed, f.visits, f.writer_visits, static_cast<long long>(f.keys),
      static_cast<long long>(f.bytes_typed), f.starts, f.faults_armed, f.faults_struck, f.disk_full,
      f.rescued, f.told_lost, f.midnights, f.hang_ups, took);
  EXPECT_GT(f.writer_visits, f.visits / 4);
  EXPECT_GT(f.faults_struck, 0);
  EXPECT_GT(f.rescued, 0);
  EXPECT_GT(f.midnights, 0);
  EXPECT_GT(f.hang_ups, 0);
}

}  // namespace
}  // namespace qy::test
