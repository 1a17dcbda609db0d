// The commands on a folder as a DOS disk left it, on the real binary: the calendar, date
// ranges and ISO dates, and the folder unchanged by every command that only reads it.
#include <string>

#include <gtest/gtest.h>

#include "e2e/command_runs.h"
#include "e2e/pty_session.h"

namespace qy::e2e {
namespace {

// The commands that only read leave a DOS folder byte for byte and time for time as
// it was.
TEST(DosFolderTest, ReadingCommandsLeaveADosFolderAsItWas) {
  PtySession pty;
  PutDosFolder(pty);
  const std::string bytes = Contents(pty.Dir()), times = Snapshot(pty.Dir());
  for (const char* arguments :
       {"dates", "dates --sorted", "export", "export --sorted --format=markdown",
        "export --format=json 01-15-93", "export --since 1993-03-01 1993-03-05", "search -i caf",
        "search -E 'a+'", "search -c -w -e Rain -e letters", "search -l --color=always a",
        "dates --until 03-04-93", "calendar 1993", "calendar --all"}) {
    SCOPED_TRACE(arguments);
    const Ran ran = Quillory(pty.Dir(), arguments);
    EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
    EXPECT_NE(ran.out, "");
  }
  EXPECT_EQ(Contents(pty.Dir()), bytes);
  EXPECT_EQ(Snapshot(pty.Dir()), times);
}

// The calendar marks the days with entries in reverse video on a terminal, with a '*'
// under NO_COLOR or into a file or a pipe.
TEST(DosFolderTest, TheCalendarMarksDaysAsTheOutputCanShowThem) {
  PtySession folder;
  PutDosFolder(folder);
  {
    PtySession pty;
    PutDosFolder(pty);
    ASSERT_TRUE(pty.Start({QY_BINARY, "calendar", "1993"}));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
    EXPECT_NE(pty.Raw().find("\x1b[7m 4\x1b[27m \x1b[7m 5\x1b[27m  6"), std::string::npos)
        << pty.Raw();
    EXPECT_NE(
        pty.Raw().find(
            "1993: 3 days written, the longest run 2 days in a row (03-04-93 to 03-05-93).\r\n"),
        std::string::npos);
  }
  {
    PtySession pty;
    PutDosFolder(pty);
    pty.SetEnv("NO_COLOR", "1");
    ASSERT_TRUE(pty.Start({QY_BINARY, "calendar", "1993"}));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
    EXPECT_EQ(pty.Raw().find('\x1b'), std::string::npos) << pty.Raw();
    EXPECT_NE(pty.Raw().find("1  2  3  4* 5* 6\r\n"), std::string::npos) << pty.Raw();
  }
  const Ran ran = RunIn(folder.Dir(), "\"$Q\" calendar 93 | cat >\"$O\"");
  EXPECT_NE(ran.out.find("1  2  3  4* 5* 6\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("\n10 11 12 13 14 15*16  "), std::string::npos) << ran.out;
}

// --since and --until keep the real days from and to their dates, for dates, export and
// search alike; a date is mm-dd-yy or YYYY-MM-DD wherever one is taken, and one of
// neither form is told with the forms that are.
TEST(DosFolderTest, DateRangesAndIsoDates) {
  PtySession pty;
  PutDosFolder(pty);  // 01-15-93, 03-04-93, 03-05-93, AB-CD-EF, 01-15-93 again
  pty.WriteFile("QYDATES.LST", "12-31-92\r\n" + *pty.ReadFile("QYDATES.LST"));
  pty.WriteFile("12-31-92", "Old year\r");
  const std::string before = Contents(pty.Dir());
  struct Case {
    const char* arguments;
    int status;
    const char* out;
    const char* err;
  };
  const Case kCases[] = {
      {"dates --since 1993-01-01", 0, "01-15-93\n03-04-93\n03-05-93\n01-15-93\n", ""},
      {"dates --since 01-16-93 --until 1993-03-04", 0, "03-04-93\n", ""},
      {"dates --sorted --until 01-15-93", 0, "12-31-92\n01-15-93\n01-15-93\n", ""},
      {"dates --since 03-06-93", 0, "", ""},
      {"export --since 1993-03-05", 0, "03-05-93\n\nSun α la öld\n", ""},
      {"export 1993-03-05", 0, "03-05-93\n\nSun α la öld\n", ""},
      {"search --until 1992-12-31 -i year", 0, "12-31-92:1:Old year\n", ""},
      {"search --since 1993-01-01 -i year", 1, "", ""},
      {"dates --since 93-03-05", 2, "",
       "quillory dates: '93-03-05' is not a real day; try 'quillory --help'\n"},
      {"dates --until 5.3.1993", 2, "",
       "quillory dates: '5.3.1993' is not a date: mm-dd-yy (03-05-93) or YYYY-MM-DD "
       "(1993-03-05); try 'quillory --help'\n"},
      {"export 5/3/93 03-05-93", 1, "03-05-93\n\nSun α la öld\n",
       "quillory export: '5/3/93' is not a date: mm-dd-yy (03-05-93) or YYYY-MM-DD "
       "(1993-03-05)\n"},
      {"export 2099-01-01", 1, "",
       "quillory export: '2099-01-01' is not a real day from 1980 to 2079 (the years of a "
       "diary's dates)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Ran ran = Quillory(pty.Dir(), c.arguments);
    EXPECT_EQ(ran.status, ExitStatus::Exited(c.status)) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
  const Ran json = Quillory(pty.Dir(), "export --format=json 1993-03-05 ab-cd-ef");
  EXPECT_NE(json.out.find("{\"date\": \"03-05-93\", \"iso_date\": \"1993-03-05\", "),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"date\": \"ab-cd-ef\", \"iso_date\": null, "), std::string::npos)
      << json.out;
  EXPECT_EQ(Contents(pty.Dir()), before);
}

}  // namespace
}  // namespace qy::e2e
