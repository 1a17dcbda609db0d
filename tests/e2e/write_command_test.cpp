// write on the real binary: text from the shell lands in the entry as the writer
// would have stored it typed, under the same index rules and the same hold on the
// entry as a writing visit.
#include <string>

#include <gtest/gtest.h>

#include "e2e/command_runs.h"
#include "e2e/diary_visits.h"
#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"

namespace qy::e2e {
namespace {

// From a pipe and from a file, today's date or a named one in either form: nothing on
// standard output, the index gets a new date once, and a later write appends.
TEST(WriteCommandTest, StandardInputIsAddedToTheEntryOfTheDate) {
  PtySession pty;
  pty.WriteFile("notes.txt",
                "Caf\xc3\xa9 \xe2\x80\x9cnoir\xe2\x80\x9d \xe2\x80\x94 "
                "\xf0\x9f\x98\x80.\r\nSecond line\n");
  struct Step {
    const char* script;
    const char* err;
  };
  const Step kSteps[] = {
      {"echo 'Met Anna at the station.' | \"$Q\" write", ""},
      {"printf 'and went home' | \"$Q\" write", ""},
      {"\"$Q\" write 03-05-93 <notes.txt",
       "quillory write: 1 character has no form the diary can store and was left out\n"},
      {"\"$Q\" write 1993-03-05 </dev/null", ""},
      {"printf 'x\\n' | \"$Q\" -C . write 1993-03-05", ""},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.script);
    const Ran ran = RunIn(pty.Dir(), std::string(step.script) + " >\"$O\" 2>\"$E\"");
    EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, step.err);
  }
  const std::string today = TodayEntryDate();
  EXPECT_EQ(pty.ReadFile(today), "Met Anna at the station.\rand went home");
  EXPECT_EQ(pty.ReadFile("03-05-93"), "Caf\x82 \"noir\" - .\rSecond line\rx\r");
  EXPECT_EQ(pty.ReadFile("qydates.lst"), today + "\r\n03-05-93\r\n");

  struct Refused {
    const char* arguments;
    const char* err;
  };
  const Refused kRefused[] = {
      {"write 3-5-93",
       "quillory write: '3-5-93' is not a date: mm-dd-yy (03-05-93) or "
       "YYYY-MM-DD (1993-03-05); try 'quillory --help'\n"},
      {"write 2093-01-01",
       "quillory write: '2093-01-01' is not a real day from 1980 to 2079 "
       "(the years of a diary's dates); try 'quillory --help'\n"},
      {"write 03/05/93",
       "quillory write: '03/05/93' is not a date: mm-dd-yy (03-05-93) or "
       "YYYY-MM-DD (1993-03-05); try 'quillory --help'\n"},
      {"write 01-01-01 02-02-02",
       "quillory write: unexpected argument '02-02-02'; try 'quillory --help'\n"},
  };
  const std::string before = Contents(pty.Dir());
  for (const Refused& refused : kRefused) {
    SCOPED_TRACE(refused.arguments);
    const Ran ran = Quillory(pty.Dir(), refused.arguments);
    EXPECT_EQ(ran.status, ExitStatus::Exited(2));
    EXPECT_EQ(ran.err, refused.err);
  }
  EXPECT_EQ(Contents(pty.Dir()), before);
}

// The text is stored as the writer stores the same text typed; while the writer holds
// the entry, write is refused and changes nothing.
TEST(WriteCommandTest, StoredAsTypedAndRefusedWhileTheWriterHoldsTheEntry) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  const std::string typed = "Caf\xc3\xa9 \xe2\x80\x98ok\xe2\x80\x99 \xe2\x80\xa6";
  ASSERT_TRUE(Write(pty, "07-04-76", true, typed + "\r"));
  const std::string by_writer = *pty.ReadFile("07-04-76");
  Ran ran = RunIn(pty.Dir(), "printf '%s\\n' '" + typed + "' | \"$Q\" write 06-06-06 2>\"$E\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_EQ(pty.ReadFile("06-06-06"), by_writer);

  ASSERT_TRUE(ChooseDate(pty, 'w', "07-04-76"));
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  const std::string index = *pty.ReadFile("qydates.lst");
  ran = RunIn(pty.Dir(), "echo later | \"$Q\" write 07-04-76 >\"$O\" 2>\"$E\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.err,
            "quillory write: 07-04-76: the entry is being written by another diary; nothing was "
            "stored\n");
  EXPECT_EQ(pty.ReadFile("07-04-76"), by_writer);
  EXPECT_EQ(pty.ReadFile("qydates.lst"), index);
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
}

// From a terminal each line is in the entry as soon as Enter ends it; Ctrl-D ends.
TEST(WriteCommandTest, FromATerminalEachLineIsStoredAsItComes) {
  PtySession pty;
  ASSERT_TRUE(pty.Start({QY_BINARY, "write", "01-02-03"}));
  pty.Send("first line\r");
  // The program writes nothing to the terminal but its echo: look at the file between
  // short pumps.
  bool stored = false;
  for (int tries = 0; tries < 200 && !stored; ++tries) {
    pty.Pump(50);
    stored = pty.ReadFile("01-02-03") == "first line\r";
  }
  EXPECT_TRUE(stored) << pty.ReadFile("01-02-03").value_or("(no entry)");
  pty.Send("second\r\x04");
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
  EXPECT_EQ(pty.ReadFile("01-02-03"), "first line\rsecond\r");
  EXPECT_EQ(pty.ReadFile("qydates.lst"), "01-02-03\r\n");
}

}  // namespace
}  // namespace qy::e2e
