// The diary's whole job on the real binary, as a user at an xterm does it: write under
// a typed date and under today's, read both back, list them; the bytes on disk and the
// screens as they are shown.
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/diary_visits.h"
#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"

namespace qy::e2e {
namespace {

TEST(DiaryTest, WritesReadsBackAndListsEntriesUnderATypedDateAndToday) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  const std::string today = TodayEntryDate();
  const std::string typed = "01-15-93";  // a date long past, never today

  // Backspace comes as 127 from the terminal and is stored as 29.
  ASSERT_TRUE(Write(pty, typed, true, std::string("Hello") + "\x7f" + "p\rworld"));
  ASSERT_TRUE(Write(pty, "", true, "Today"));
  ASSERT_TRUE(Write(pty, "", false, "!"));

  EXPECT_EQ(pty.ReadFile("qydates.lst"), typed + "\r\n" + today + "\r\n");
  EXPECT_EQ(pty.ReadFile(typed), "Hello\x1dp\rworld");
  EXPECT_EQ(pty.ReadFile(today), "Today!");

  // Reading back the typed date's entry.
  ASSERT_TRUE(ChooseDate(pty, 'r', typed));
  ASSERT_TRUE(pty.WaitForText(22, 30, texts::kEndOfFile));
  EXPECT_EQ(pty.Text(1, 30, 21), texts::kNotesFromFirst + typed + " .");
  EXPECT_EQ(pty.Text(3, 1, 12), "    Hellp   ");
  EXPECT_EQ(pty.Text(4, 1, 6), "world ");
  // The title line comes after the prompt above it.
  EXPECT_TRUE(pty.WaitForText(23, 1, "Quillory Diary"));
  EXPECT_EQ(pty.CellAt(3, 5).fg, 12);
  EXPECT_EQ(pty.CellAt(23, 1).fg, 3);
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));

  // And today's.
  ASSERT_TRUE(ChooseDate(pty, 'r', ""));
  ASSERT_TRUE(pty.WaitForText(22, 30, texts::kEndOfFile));
  EXPECT_EQ(pty.Text(1, 30, 21), texts::kNotesFromFirst + today + " .");
  EXPECT_EQ(pty.Text(3, 5, 7), "Today! ");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));

  // The listing, in the order the dates were first written.
  pty.Send("l");
  ASSERT_TRUE(pty.WaitForText(22, 30, texts::kLastPage));
  EXPECT_EQ(pty.Text(1, 30, 25), texts::kDatesOnFile);
  EXPECT_EQ(pty.Text(3, 1, 22), typed + "      " + today);
  EXPECT_EQ(pty.Text(4, 1, 80), std::string(80, ' '));
  EXPECT_TRUE(pty.WaitForText(23, 1, "Quillory Diary"));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_EQ(pty.BellCount(), 3) << "no bell since the menu's first key";

  EXPECT_TRUE(QuitFromMenu(pty));
}

TEST(DiaryTest, AMissingEntryAndAMissingIndexShowTheirScreens) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Send("l");
  ASSERT_TRUE(pty.WaitForText(12, 23, texts::kNoDatesOnFile));
  ASSERT_TRUE(pty.WaitForText(22, 33, texts::kListingPressAKey));
  EXPECT_EQ(pty.BellCount(), 3) << "no bell since the menu's first key";
  EXPECT_EQ(pty.Text(1, 1, 3), "♥♥♥");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));

  ASSERT_TRUE(ChooseDate(pty, 'r', ""));
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileNotFound));
  ASSERT_TRUE(pty.WaitForText(22, 33, texts::kReaderPressAKey));
  ASSERT_TRUE(pty.WaitForBells(3 + 2));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_FALSE(pty.ReadFile("qydates.lst").has_value());
}

// The first entry cannot be made (a folder has its name): the index the visit made is
// taken back whole, so the listing still says that no date is on file.
TEST(DiaryTest, AFirstEntryThatCannotBeMadeLeavesNoIndex) {
  PtySession pty;
  std::filesystem::create_directory(pty.Dir() + "/" + TodayEntryDate());
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(ChooseDate(pty, 'w', ""));
  ASSERT_TRUE(pty.WaitForText(12, 33, "Path/File access error"));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_FALSE(pty.ReadFile("qydates.lst").has_value());
  pty.Send("l");
  EXPECT_TRUE(pty.WaitForText(12, 23, texts::kNoDatesOnFile));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_TRUE(QuitFromMenu(pty));
}

}  // namespace
}  // namespace qy::e2e
