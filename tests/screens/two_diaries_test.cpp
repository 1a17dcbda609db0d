// Two diaries in one directory, as in two terminal windows: each a whole program with
// its own channels, the second one's visit run at a chosen moment of the first one's
// (while it types, while it holds the index). Neither loses the other's text, the index
// lists each date once, and an entry or index held by one is refused to the other with
// "Permission denied" through the writer's failure screen.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "screens/driven_diary.h"
#include "screens/screens_rig.h"
#include "store/date_index.h"
#include "support/diary_texts.h"
#include "support/files_fixture.h"

namespace qy {
namespace {

using test::DrivenRun;
using test::DrivenTerminal;
using test::Dump;
using test::TempDir;

std::vector<std::string> KeysOf(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

// One diary program writing `text` under the date its clock gives.
struct Writer {
  Writer(const TempDir& dir, CivilDate today, const std::string& text)
      : posix(dir.path()), terminal(clock, "w", KeysOf(text), 100000) {
    clock.SetToday(today);
    terminal.Watch(console.screen());
  }
  DrivenRun Run() { return test::RunDriven(diary); }
  // The row-12 text of the screen that ended the visit.
  std::string Outcome() const {
    if (terminal.Answered().empty()) return "(nothing shown)";
    std::string text = terminal.Answered().back().Text(12, 33, 40);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  test::FakeClock clock;
  PosixFileSystem posix;
  FaultyFileSystem fs{posix};
  DrivenTerminal terminal;
  Console console{terminal, clock};
  Files files{fs};
  Diary diary{console, files};
};

constexpr CivilDate kMarch5{1993, 3, 5};
constexpr CivilDate kMarch6{1993, 3, 6};

// When the second diary's visit runs, within the first one's.
enum class When {
  kWhileTyping,      // after the first one's third key: it holds its entry file
  kAfterSaving,      // after the first one's visit
  kAtTheAppend,      // when the first one opens the index to add its date, after
                     // its lookup found the date missing
  kHoldingTheIndex,  // when the first one reads the index again while holding it
};

TEST(TwoDiaries, NeitherLosesTheOthersTextAndTheIndexListsEachDateOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> index_before;
    CivilDate second_date;
    When when;
    std::string second_outcome;
    std::string index_after;
    std::string march5_after;
    std::optional<std::string> march6_after;
  };
  const std::vector<Case> cases = {
      {"the same date while the first one types", std::nullopt, kMarch5, When::kWhileTyping,
       "Permission denied", "03-05-93\r\n", "first", std::nullopt},
      {"the same date after the first one saved", std::nullopt, kMarch5, When::kAfterSaving,
       texts::kFileSaved, "03-05-93\r\n", "firstsecond", std::nullopt},
      {"another date while the first one types", "01-01-93\r\n", kMarch6, When::kWhileTyping,
       texts::kFileSaved, "01-01-93\r\n03-05-93\r\n03-06-93\r\n", "first", "second"},
      {"the same new date, listed by the other between lookup and append", std::nullopt, kMarch5,
       When::kAtTheAppend, texts::kFileSaved, "03-05-93\r\n", "secondfirst", std::nullopt},
      {"another new date while the first one holds the index", "01-01-93\r\n", kMarch6,
       When::kHoldingTheIndex, "Permission denied", "01-01-93\r\n03-05-93\r\n", "first",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.index_before) dir.Put(kDateIndexName, *c.index_before);
    Writer first(dir, kMarch5, "first");
    Writer second(dir, c.second_date, "second");
    std::optional<DrivenRun> second_run;
    auto run_second = [&] {
      if (!second_run) second_run = second.Run();
    };
    switch (c.when) {
      case When::kWhileTyping:
        first.terminal.Before(3, run_second);
        break;
      case When::kAfterSaving:
        break;
      case When::kAtTheAppend:
      case When::kHoldingTheIndex:
        // Seen at each opening, before the file is opened; nothing is refused.
        first.fs.refuse = [&, when = c.when](std::string_view name, FileAccess access, bool) {
          if (name != kDateIndexName) return 0;
          const bool appending = access == FileAccess::ReadWrite;
          const bool rereading = access == FileAccess::Read && first.files.IsOpen(kIndexChannel);
          if ((when == When::kAtTheAppend && appending) ||
              (when == When::kHoldingTheIndex && rereading)) {
            run_second();
          }
          return 0;
        };
        break;
    }
    const DrivenRun first_run = first.Run();
    run_second();
    ASSERT_EQ(first_run.end, DrivenRun::End::BackAtMenu) << first_run.detail;
    ASSERT_EQ(second_run->end, DrivenRun::End::BackAtMenu) << second_run->detail;
    EXPECT_EQ(first.Outcome(), texts::kFileSaved) << Dump(first.terminal.Answered().back());
    EXPECT_EQ(second.Outcome(), c.second_outcome) << Dump(second.terminal.Answered().back());
    EXPECT_EQ(second.terminal.Typed(), c.second_outcome == texts::kFileSaved ? 6u : 0u);
    EXPECT_EQ(dir.Get(kDateIndexName), c.index_after);
    EXPECT_EQ(dir.Get("03-05-93"), c.march5_after);
    EXPECT_EQ(dir.Get("03-06-93"), c.march6_after);
  }
}

}  // namespace
}  // namespace qy
