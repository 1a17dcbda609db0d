// Faults across the whole program, countdown style: each screen's run (the writer's
// visit with its typing and Esc, the reader, the listing) from the start of the
// program, with the first file call failing, then the second, and so on until a run
// meets no fault; once with a fault that clears and once with one that persists, for
// each errno the file seam offers. After every run: the program came back to the menu
// (no hang, no loop, no fatal end), the user saw the screen's end message or a failure
// screen naming the failure, every byte on disk before is still there, every typed
// byte is in the entry file or in the rescue file, and the index lists no date twice
// and holds no half line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "platform/rescue_file.h"
#include "screens/driven_diary.h"
#include "store/date_index.h"
#include "support/diary_texts.h"
#include "support/files_fixture.h"

namespace qy {
namespace {

using test::DrivenRun;
using test::DrivenTerminal;
using test::Dump;
using test::FakeClock;
using test::TempDir;

constexpr char kDate[] = "03-05-93";  // today on the fake clock
constexpr int kErrnos[] = {ENOSPC, EIO, EACCES, EMFILE, EROFS, ENOENT};

// The texts the file layer fails with: a failure screen shows one of them.
const std::set<std::string> kFailureTexts = {
    "Bad file name or number", "File already open", "Bad file name",
    "File not found",          "Path not found",    "Permission denied",
    "Path/File access error",  "Too many files",    "Disk full",
    "Input past end of file"};

// 1100 keys, so the entry takes two full blocks and a part: letters, spaces, Enter,
// Backspace and an extended key.
std::vector<std::string> TypedKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 1100; ++i) {
    if (i % 61 == 60)
      keys.push_back("\r");
    else if (i % 97 == 96)
      keys.push_back("\b");
    else if (i % 301 == 300)
      keys.push_back(std::string("\0;", 2));
    else if (i % 7 == 6)
      keys.push_back(" ");
    else
      keys.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  }
  return keys;
}

// The files of a directory, name to bytes.
using Files_ = std::map<std::string, std::string>;
Files_ Contents(const TempDir& dir) {
  Files_ contents;
  for (const std::string& name : dir.Names()) contents[name] = dir.Get(name).value_or("");
  return contents;
}

// The lines of an index, or none when it holds a half line (bytes after the last 13 10).
std::optional<std::vector<std::string>> IndexLines(const std::string& index) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < index.size()) {
    const size_t end = index.find("\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    lines.push_back(index.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct Scene {
  const char* name;
  char letter;              // the menu key of the screen run
  Files_ before;            // the data directory before the run
  std::string index_after;  // the index when the run adds the date ("" if never)
  std::string success_row;  // what the end message of an undisturbed run shows
  int success_at_row, success_at_column;
};

struct Totals {
  int runs = 0;
  int faulted = 0;  // runs in which an injected fault struck
  int failed_calls = 0;
  int survived = 0;  // faulted runs after which every check held
  size_t typed = 0;
  size_t lost = 0;
  int rescue_files = 0;
};

class FaultCountdown : public ::testing::Test {
 protected:
  // One run of `scene` with call `nth` failing (0: none) with `error`. Answers whether
  // the run met the fault; adds to the totals; every check is a test expectation.
  bool RunOnce(const Scene& scene, int nth, int error, bool persist, Totals& totals) {
    TempDir data;
    TempDir home;
    for (const auto& [name, bytes] : scene.before) data.Put(name, bytes);

    PosixFileSystem posix(data.path());
    FaultyFileSystem faulty(posix);
    faulty.LimitCalls(20000);
    PosixFileSystem home_posix(home.path());
    RescueFile rescue({{home.path(), &home_posix}});

    FakeClock clock;
    clock.SetToday({1993, 3, 5});
    const bool writes = scene.letter == 'w';
    DrivenTerminal terminal(clock, std::string(1, scene.letter),
                            writes ? keys_ : std::vector<std::string>{}, 20000);
    Console console(terminal, clock);
    terminal.Watch(console.screen());
    Files files(faulty);
    Diary diary(console, files);
    diary.rescue = &rescue;

    if (nth > 0) faulty.FailCall(nth, error, persist);
    const DrivenRun run = test::RunDriven(diary);
    const bool met = faulty.Faults() > 0;
    faulty.Heal();
    ++totals.runs;
    if (met) {
      ++totals.faulted;
      totals.failed_calls += faulty.Faults();
    }

    bool held = true;
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) {
        held = false;
        ADD_FAILURE() << what << Dump(console.screen());
      }
    };
    // No hang, no loop, no fatal end: the menu came back.
    check(run.end == DrivenRun::End::BackAtMenu,
          "the run did not come back to the menu: " + run.detail);
    // (A failed read leaves channel 1 open; the next screen closes it.)
    if (writes) check(!files.IsOpen(kDiaryChannel), "the writer left channel 1 open");

    // The user saw the end of the screen's run, or a failure screen that names it.
    const std::vector<Screen>& answered = terminal.Answered();
    if (answered.empty()) {
      check(false, "no screen waited for a key");
    } else {
      const Screen& last = answered.back();
      const std::string success = last.Text(scene.success_at_row, scene.success_at_column,
                                            static_cast<int>(scene.success_row.size()));
      const bool succeeded = success == scene.success_row;
      bool told = succeeded;
      if (writes && !succeeded) {
        told = kFailureTexts.count(TrimmedRow(last, 12, 33)) > 0 &&
               last.Text(13, 33, 15) == texts::kPressAKey;
      } else if (scene.letter == 'r' && !succeeded) {
        told = last.Text(12, 33, 16) == texts::kFileNotFound;
      } else if (scene.letter == 'l' && !succeeded) {
        told = last.Text(12, 23, 38) == texts::kNoDatesOnFile;
      }
      check(told, "the last screen shows neither the end nor a failure");
      if (!met) check(succeeded, "a run without a fault did not succeed");
    }

    // Every byte on disk before is still there.
    const Files_ after = Contents(data);
    for (const auto& [name, bytes] : scene.before) {
      const auto now = after.find(name);
      check(now != after.end() && now->second.compare(0, bytes.size(), bytes) == 0,
            name + " lost bytes it held before");
      if (!writes && now != after.end()) check(now->second == bytes, name + " changed");
    }
    for (const auto& [name, bytes] : after) {
      check(name == kDateIndexName || name == kDate || scene.before.count(name),
            "a stray file: " + name);
    }

    // Every typed byte is in the entry file or the rescue file, in order, once.
    const std::string typed = test::StoredBytes(keys_, terminal.Typed());
    const auto old_entry = scene.before.find(kDate);
    const std::string old = old_entry != scene.before.end() ? old_entry->second : "";
    const auto entry = after.find(kDate);
    std::string kept = entry != after.end() && entry->second.size() >= old.size()
                           ? entry->second.substr(old.size())
                           : "";
    const Files_ rescued = Contents(home);
    totals.rescue_files += static_cast<int>(rescued.size());
    check(rescued.size() <= 1, "more than one rescue file");
    for (const auto& [name, bytes] : rescued) kept += bytes;
    size_t same = 0;
    while (same < kept.size() && same < typed.size() && kept[same] == typed[same]) ++same;
    totals.typed += typed.size();
    totals.lost += typed.size() - same;
    check(kept == typed, "typed " + std::to_string(typed.size()) + " bytes, " +
                             std::to_string(kept.size()) + " kept, " +
                             std::to_string(typed.size() - same) + " lost");
    if (!rescued.empty() && !answered.empty()) {
      const std::string path = rescued.begin()->first;
      bool shown = false;
      for (int row = 15; row <= 22; ++row) {
        shown = shown || TrimmedRow(answered.back(), row, 2).find(path) != std::string::npos;
      }
      check(shown, "the message does not say where the rescue file is");
    }

    // The index: only the date's line added, if anything, and then no date twice and
    // no half line (a hand-edited one from before may stay).
    const auto index = after.find(kDateIndexName);
    if (index != after.end()) {
      const auto before = scene.before.find(kDateIndexName);
      const std::string old_index = before != scene.before.end() ? before->second : "";
      check(index->second == old_index || index->second == scene.index_after,
            "the index reads " + index->second);
      if (index->second != old_index) {
        const auto lines = IndexLines(index->second);
        check(lines.has_value(), "the index holds a half line");
        if (lines) {
          std::set<std::string> seen;
          for (const std::string& line : *lines) {
            check(seen.insert(line).second, "listed twice: " + line);
          }
        }
      }
    }
    if (writes && entry != after.end() && old_entry == scene.before.end()) {
      check(index != after.end() && index->second == scene.index_after,
            "an entry file whose date the index does not list");
    }
    if (met && held) ++totals.survived;
    return met;
  }

  // The row from `column` on without the frame's heart and the trailing blanks.
  static std::string TrimmedRow(const Screen& screen, int row, int column) {
    std::string text = screen.Text(row, column, 80 - column);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  void Countdown(const std::vector<Scene>& scenes, Totals& totals) {
    for (const Scene& scene : scenes) {
      for (int error : kErrnos) {
        for (bool persist : {false, true}) {
          for (int nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message()
                         << scene.name << ", errno " << error
                         << (persist ? " persisting" : " clearing") << " from call " << nth);
            ASSERT_LT(nth, 500) << "the run never got past the fault";
            if (!RunOnce(scene, nth, error, persist, totals)) break;
          }
        }
      }
    }
  }

  static void Print(const char* what, const Totals& t) {
    std::printf(
        "[ figures  ] %s: %d runs, %d faults injected (%d failed calls), %d survived, "
        "%zu bytes lost of %zu typed, %d rescue files\n",
        what, t.runs, t.faulted, t.failed_calls, t.survived, t.lost, t.typed, t.rescue_files);
  }

  const std::vector<std::string> keys_ = TypedKeys();
};

TEST_F(FaultCountdown, TheWritersVisitKeepsEveryByte) {
  const std::string saved = texts::kFileSaved;
  const std::vector<Scene> scenes = {
      {"first use", 'w', {}, "03-05-93\r\n", saved, 12, 33},
      {"a new date",
       'w',
       {{kDateIndexName, "02-01-93\r\n"}},
       "02-01-93\r\n03-05-93\r\n",
       saved,
       12,
       33},
      {"a listed date",
       'w',
       {{kDateIndexName, "02-01-93\r\n03-05-93\r\n"}, {kDate, "old text "}, {"02-01-93", "other"}},
       "",
       saved,
       12,
       33},
      {"an entry the index does not list",
       'w',
       {{kDateIndexName, "02-01-93"}, {kDate, "old text "}},
       "02-01-93\r\n03-05-93\r\n",
       saved,
       12,
       33},
  };
  Totals totals;
  Countdown(scenes, totals);
  Print("writer", totals);
  EXPECT_EQ(totals.lost, 0u);
  EXPECT_EQ(totals.survived, totals.faulted);
  EXPECT_GT(totals.rescue_files, 0) << "no run needed the rescue file: the faults miss the typing";
}

TEST_F(FaultCountdown, TheReaderAndTheListingChangeNothingAndTellTheirEnd) {
  std::string entry;
  for (int i = 0; i < 1500; ++i)
    entry.push_back(i % 50 == 49 ? '\r' : static_cast<char>('a' + i % 26));
  std::string index;
  for (int i = 0; i < 100; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-93\r\n", i % 12 + 1, i / 12 + 1);
    index += date;
  }
  const std::vector<Scene> scenes = {
      {"the reader",
       'r',
       {{kDateIndexName, "03-05-93\r\n"}, {kDate, entry}},
       "",
       texts::kEndOfFile,
       22,
       30},
      {"the listing", 'l', {{kDateIndexName, index}}, "", texts::kLastPage, 22, 30},
  };
  Totals totals;
  Countdown(scenes, totals);
  Print("reader and listing", totals);
  EXPECT_EQ(totals.survived, totals.faulted);
  EXPECT_EQ(totals.rescue_files, 0);
}

// The rescue file's own calls failing in turn while the entry file takes nothing: the
// bytes land in the second place, or, with both refusing, the message says that they
// could not be saved and why.
TEST_F(FaultCountdown, TheRescueFileFailingInTurnFallsBackOrSaysSo) {
  int runs = 0;
  for (bool second_refuses : {false, true}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << (second_refuses ? "both places refuse" : "one place")
                                      << ", rescue call " << nth);
      ASSERT_LT(nth, 100);
      TempDir data;
      TempDir first_home;
      TempDir second_home;
      data.Put(kDateIndexName, "03-05-93\r\n");
      data.Put(kDate, "old ");
      PosixFileSystem posix(data.path());
      FaultyFileSystem faulty(posix);
      faulty.SetRoom(0);
      PosixFileSystem first_posix(first_home.path());
      FaultyFileSystem first(first_posix);
      PosixFileSystem second_posix(second_home.path());
      FaultyFileSystem second(second_posix);
      first.FailCall(nth, EIO, true);
      if (second_refuses) second.FailEvery(FsCall::Open, EACCES);
      RescueFile rescue({{first_home.path(), &first}, {second_home.path(), &second}});

      FakeClock clock;
      clock.SetToday({1993, 3, 5});
      DrivenTerminal terminal(clock, "w", {"a", "b", "c"}, 1000);
      Console console(terminal, clock);
      terminal.Watch(console.screen());
      Files files(faulty);
      Diary diary(console, files);
      diary.rescue = &rescue;
      ASSERT_EQ(test::RunDriven(diary).end, DrivenRun::End::BackAtMenu);
      ++runs;
      const bool met = first.Faults() > 0;
      first.Heal();
      ASSERT_FALSE(terminal.Answered().empty());
      const Screen& last = terminal.Answered().back();
      EXPECT_EQ(TrimmedRow(last, 12, 33), "Disk full") << Dump(last);
      EXPECT_EQ(data.Get(kDate), "old ");
      const Files_ in_first = Contents(first_home);
      const Files_ in_second = Contents(second_home);
      const bool saved = (in_first.size() == 1 && in_first.begin()->second == "abc") ||
                         (in_second.size() == 1 && in_second.begin()->second == "abc");
      if (!met || !second_refuses) {
        EXPECT_TRUE(saved);
        EXPECT_NE(TrimmedRow(last, 15, 2)
                      .find("The last 3 typed bytes could not be stored in the entry;"),
                  std::string::npos)
            << Dump(last);
      } else {
        EXPECT_FALSE(in_second.size() == 1 && in_second.begin()->second == "abc");
        EXPECT_NE(TrimmedRow(last, 15, 2).find("The last 3 typed bytes could not be saved."),
                  std::string::npos)
            << Dump(last);
        EXPECT_NE(TrimmedRow(last, 16, 2).find("No rescue file could be written:"),
                  std::string::npos)
            << Dump(last);
        EXPECT_NE(TrimmedRow(last, 17, 2).find(first_home.path()), std::string::npos) << Dump(last);
      }
      if (!met) break;
    }
  }
  std::printf("[ figures  ] rescue file: %d runs\n", runs);
}

}  // namespace
}  // namespace qy
