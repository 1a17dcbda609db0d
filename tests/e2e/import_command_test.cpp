// export --format=json and import on the real binary: a backup that restores, byte for
// byte into an empty diary and as later visits into one that has the dates.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/command_runs.h"
#include "e2e/pty_session.h"

namespace qy::e2e {
namespace {

// A folder as the DOS diary left it: upper-case names, code page 437 letters, a
// Backspace, an F-key, a byte 26 inside an entry and one closing it, an index line that
// is no real date. Exported, imported into an empty folder, every file compares equal
// with cmp; the folder exported is unchanged.
TEST(ImportCommandTest, AnExportRestoresADosFolderByteForByte) {
  PtySession pty;
  std::filesystem::create_directory(pty.Dir() + "/dos");
  pty.WriteFile("dos/QYDATES.LST", "01-15-93\r\n03-04-93\r\nAB-CD-EF\r\n12-31-92\r\n");
  pty.WriteFile("dos/01-15-93", std::string("Caf\x82 au lait\rTypo\x1dp\r\0;F1\r", 23));
  pty.WriteFile("dos/03-04-93", "Rain.\r\x1a and after the mark\r\x1a");
  pty.WriteFile("dos/AB-CD-EF", "letters \xe0\xe1\r");
  pty.WriteFile("dos/12-31-92", "");
  const std::string before = Contents(pty.Dir() + "/dos");
  const Ran ran = RunIn(pty.Dir(),
                        "mkdir new && \"$Q\" -C dos export --format=json >backup.json && "
                        "\"$Q\" -C new import backup.json >\"$O\" 2>\"$E\" && "
                        "for f in 01-15-93 03-04-93 AB-CD-EF 12-31-92; do "
                        "cmp \"dos/$f\" \"new/$f\" || exit 3; done && "
                        "cmp dos/QYDATES.LST new/qydates.lst && ls new >\"$X\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err << ran.terminal;
  EXPECT_EQ(ran.out,
            "01-15-93: restored (23 bytes)\n03-04-93: restored (28 bytes)\n"
            "AB-CD-EF: restored (11 bytes)\n12-31-92: restored (0 bytes)\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.extra, "01-15-93\n03-04-93\n12-31-92\nAB-CD-EF\nqydates.lst\n");
  EXPECT_EQ(Contents(pty.Dir() + "/dos"), before);
}

// Into a diary that has a date, the entry is continued as a writing visit continues it
// (its closing 26 gives way); a date the backup lists twice with the same text is
// restored once; what cannot be restored is told and the rest still is.
TEST(ImportCommandTest, ExistingDatesAreContinuedAndEachDateIsTold) {
  PtySession pty;
  pty.WriteFile("qydates.lst", "03-05-93\r\n");
  pty.WriteFile("03-05-93", "Here already.\r\x1a");
  pty.WriteFile("backup.json",
                "[{\"date\": \"03-05-93\", \"bytes\": \"RnJvbSB0aGUgYmFja3VwDQ==\"},\n"
                " {\"date\": \"01-01-01\", \"bytes\": \"TmV3DQ==\", \"text\": \"New\\n\"},\n"
                " {\"date\": \"01-01-01\", \"bytes\": \"TmV3DQ==\"},\n"
                " {\"date\": \"02-02-02\", \"text\": \"no bytes\\n\"},\n"
                " {\"date\": \"a/b\", \"bytes\": \"\"}]");
  Ran ran = Quillory(pty.Dir(), "import backup.json");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.out,
            "03-05-93: appended as a later visit (16 bytes)\n01-01-01: restored (4 bytes)\n"
            "01-01-01: listed again, with the same text; restored once\n");
  EXPECT_EQ(ran.err,
            "quillory import: 02-02-02: no stored bytes (\"bytes\") to restore; left out\n"
            "quillory import: entry 5: no date an entry can have; left out\n");
  EXPECT_EQ(pty.ReadFile("03-05-93"), "Here already.\rFrom the backup\r");
  EXPECT_EQ(pty.ReadFile("01-01-01"), "New\r");
  EXPECT_EQ(pty.ReadFile("qydates.lst"), "03-05-93\r\n01-01-01\r\n");

  pty.WriteFile("broken.json", "[{\"date\": ");
  for (const char* arguments : {"import broken.json", "import missing.json", "import"}) {
    SCOPED_TRACE(arguments);
    ran = Quillory(pty.Dir(), arguments);
    EXPECT_NE(ran.status, ExitStatus::Exited(0));
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with("quillory import: ")) << ran.err;
  }
  EXPECT_EQ(pty.ReadFile("qydates.lst"), "03-05-93\r\n01-01-01\r\n");
}

}  // namespace
}  // namespace qy::e2e
