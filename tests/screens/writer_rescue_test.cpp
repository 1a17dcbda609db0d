// What the writer's failure screen says about typed bytes the entry would not take:
// where the rescue file is, or that none could be written and why; long paths and
// reasons wrapped inside the frame, in code page 437, never past row 22.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/rescue.h"
#include "screens/screens.h"
#include "screens/screens_rig.h"
#include "store/date_index.h"

namespace qy {
namespace {

using test::Dump;
using test::ScreensRig;
using Outcome = test::DiaryRig::Outcome;

// A rescue that answers as told and keeps what it was given.
struct ToldRescue : Rescue {
  RescueOutcome answer;
  std::string date;
  std::string bytes;
  int calls = 0;
  RescueOutcome Save(std::string_view d, std::string_view b) override {
    ++calls;
    date = d;
    bytes = b;
    return answer;
  }
};

std::string Centred(const std::string& line) {
  const size_t left = (80 - line.size()) / 2;
  return std::string(left - 1, ' ') + line + std::string(80 - left - line.size() - 1, ' ');
}

TEST(WriterRescue, TheFailureScreenSaysWhereTheBytesWentOrWhyNowhere) {
  const std::string long_dir = "/home/zo\xc3\xab/" + std::string(120, 'd');
  const std::string state_dir = "/home/someone-with-a-long-name/.local/state/quillory";
  struct Case {
    const char* name;
    RescueOutcome answer;
    std::vector<std::string> rows;  // rows 15 on, as code page 437 text, centred
  };
  const std::vector<Case> cases = {
      {"saved",
       {true, "/home/zoe/quillory-rescue-03-05-93-1", ""},
       {"The last 600 typed bytes could not be stored in the entry;", "they are saved in",
        "/home/zoe/quillory-rescue-03-05-93-1"}},
      // A path is broken after a / (a name longer than a row is cut at its end).
      {"saved under a long path with a letter beyond ASCII",
       {true, long_dir + "/quillory-rescue-03-05-93-1", ""},
       {"The last 600 typed bytes could not be stored in the entry;", "they are saved in",
        Cp437FromUtf8("/home/zo\xc3\xab/"), std::string(76, 'd'),
        std::string(44, 'd') + "/quillory-rescue-03-05-93-1"}},
      {"saved in the state directory of a home with a long name",
       {true, state_dir + "/quillory-rescue-03-05-93-1", ""},
       {"The last 600 typed bytes could not be stored in the entry;", "they are saved in",
        state_dir + "/", "quillory-rescue-03-05-93-1"}},
      {"nowhere",
       {false, "", "/root: Read-only file system"},
       {"The last 600 typed bytes could not be saved.",
        "No rescue file could be written:", "/root: Read-only file system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig s;
    ToldRescue rescue;
    rescue.answer = c.answer;
    s.diary.rescue = &rescue;
    s.WriteFile(kDateIndexName, "03-05-93\r\n");
    s.WriteFile(test::kToday, "old ");
    s.fs.SetRoom(100);
    s.terminal.Key("y");
    std::string typed;
    for (int i = 0; i < 700; ++i) typed.push_back(static_cast<char>('a' + i % 26));
    s.terminal.Type(typed);
    s.terminal.Key(test::kEsc);
    // The run stops at the failure screen, waiting for the key that leaves it.
    ASSERT_EQ(s.Run(EntryEditor), Outcome::ScriptEnded);
    const Screen& shown = s.screen();
    EXPECT_EQ(shown.Text(12, 33, 9), "Disk full") << Dump(shown);
    EXPECT_TRUE(test::FramedInHearts(shown));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(shown.Text(15 + static_cast<int>(i), 2, 78), Centred(c.rows[i]))
          << "row " << 15 + i << Dump(shown);
    }
    for (int row = 15 + static_cast<int>(c.rows.size()); row <= 22; ++row) {
      EXPECT_EQ(shown.Text(row, 2, 78), std::string(78, ' ')) << "row " << row;
    }
    EXPECT_EQ(rescue.calls, 1);
    EXPECT_EQ(rescue.date, test::kToday);
    EXPECT_EQ(rescue.bytes, typed.substr(100));  // the disk took 100 bytes behind "old "
    s.fs.Heal();
    EXPECT_EQ(s.ReadFile(test::kToday), "old " + typed.substr(0, 100));
  }
}

// A path too long for rows 17 to 22 is cut at row 22: the frame stays whole.
TEST(WriterRescue, APathTooLongForTheFrameStopsAtRow22) {
  ScreensRig s;
  ToldRescue rescue;
  rescue.answer = {true, "/" + std::string(1000, 'p'), ""};
  s.diary.rescue = &rescue;
  s.WriteFile(kDateIndexName, "03-05-93\r\n");
  s.WriteFile(test::kToday, "");
  s.fs.FailEvery(FsCall::Write, ENOSPC);
  s.terminal.Key("y");
  s.terminal.Type("abc");
  s.terminal.Key(test::kEsc);
  ASSERT_EQ(s.Run(EntryEditor), Outcome::ScriptEnded);
  EXPECT_TRUE(test::FramedInHearts(s.screen())) << Dump(s.screen());
  EXPECT_EQ(s.screen().Text(22, 3, 76), std::string(76, 'p'));
  EXPECT_EQ(s.screen().Text(24, 1, 80), std::string(80, ' '));
  EXPECT_EQ(rescue.bytes, "abc");
}

}  // namespace
}  // namespace qy
