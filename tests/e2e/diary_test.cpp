// The diary's whole job on the real binary, as a user at an xterm does it: write under
// a typed date and under today's, read both back, list them; the bytes on disk and the
// screens as they are shown.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"

namespace qy::e2e {
namespace {

::testing::AssertionResult StartAtMenu(PtySession& pty) {
  if (auto started = pty.Start(); !started) return started;
  if (auto title = pty.WaitForText(6, 3, "♥♥♥♥♥"); !title) return title;
  // The key that ends the title is the menu's first key: the space bar beeps there.
  pty.Send(" ");
  if (auto menu = pty.WaitForText(16, 25, kMenuPrompt); !menu) return menu;
  return pty.WaitForBells(3);
}

// From the menu into the date dialog, answering it with today's date or a typed one.
::testing::AssertionResult ChooseDate(PtySession& pty, char screen, const std::string& typed) {
  pty.Send(std::string(1, screen));
  if (auto dialog = pty.WaitForText(13, 31, "Is this correct (Y/N) ?"); !dialog) return dialog;
  if (auto today = pty.WaitForText(12, 31, "Date = " + TodayEntryDate()); !today) return today;
  if (typed.empty()) {
    pty.Send("y");
    return ::testing::AssertionSuccess();
  }
  pty.Send("n");
  if (auto prompt = pty.WaitForText(14, 23, "Enter new date in the format mm-dd-yy ? "); !prompt) {
    return prompt;
  }
  pty.Send(typed + "\r");
  return ::testing::AssertionSuccess();
}

// A writing visit: the announcement, the typing screen, the keys, Esc, "File saved."
// and a key back to the menu.
::testing::AssertionResult Write(PtySession& pty, const std::string& typed_date, bool is_new,
                                 const std::string& keys) {
  if (auto date = ChooseDate(pty, 'w', typed_date); !date) return date;
  auto announced = is_new ? pty.WaitForText(18, 36, "New File .")
                          : pty.WaitForText(18, 18, "Existing file ... appending text to end of file.");
  if (!announced) return announced;
  if (auto typing = pty.WaitForText(22, 23, kInstruction); !typing) return typing;
  pty.Send(keys);
  pty.Settle();
  pty.SendKeys({keys::kEsc});
  if (auto saved = pty.WaitForText(12, 33, "File saved."); !saved) return saved;
  if (auto press = pty.WaitForText(13, 33, "Press a key...."); !press) return press;
  pty.Send("k");
  return pty.WaitForText(16, 25, kMenuPrompt);
}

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
  ASSERT_TRUE(pty.WaitForText(22, 30, "End Of File..Press a key...."));
  EXPECT_EQ(pty.Text(1, 30, 21), "Notes from " + typed + " .");
  EXPECT_EQ(pty.Text(3, 1, 12), "    Hellp   ");
  EXPECT_EQ(pty.Text(4, 1, 6), "world ");
  EXPECT_EQ(pty.Text(23, 1, 14), "Quillory Diary");
  EXPECT_EQ(pty.CellAt(3, 5).fg, 12);
  EXPECT_EQ(pty.CellAt(23, 1).fg, 3);
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, kMenuPrompt));

  // And today's.
  ASSERT_TRUE(ChooseDate(pty, 'r', ""));
  ASSERT_TRUE(pty.WaitForText(22, 30, "End Of File..Press a key...."));
  EXPECT_EQ(pty.Text(1, 30, 21), "Notes from " + today + " .");
  EXPECT_EQ(pty.Text(3, 5, 7), "Today! ");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, kMenuPrompt));

  // The listing, in the order the dates were first written.
  pty.Send("l");
  ASSERT_TRUE(pty.WaitForText(22, 30, "Last Page.. Press a Key.."));
  EXPECT_EQ(pty.Text(1, 30, 25), "Dates Currently On File :");
  EXPECT_EQ(pty.Text(3, 1, 22), typed + "      " + today);
  EXPECT_EQ(pty.Text(4, 1, 80), std::string(80, ' '));
  EXPECT_EQ(pty.Text(23, 1, 14), "Quillory Diary");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, kMenuPrompt));
  EXPECT_EQ(pty.BellCount(), 3) << "no bell since the menu's first key";

  pty.Send("q");
  ASSERT_TRUE(pty.WaitForText(12, 31, "Press a Key to Quit."));
  pty.Send("k");
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
}

TEST(DiaryTest, AMissingEntryAndAMissingIndexShowTheirScreens) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Send("l");
  ASSERT_TRUE(pty.WaitForText(12, 23, "There are no dates currently on file ."));
  ASSERT_TRUE(pty.WaitForText(22, 33, "Press a key....."));
  EXPECT_EQ(pty.BellCount(), 3) << "no bell since the menu's first key";
  EXPECT_EQ(pty.Text(1, 1, 3), "♥♥♥");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, kMenuPrompt));

  ASSERT_TRUE(ChooseDate(pty, 'r', ""));
  ASSERT_TRUE(pty.WaitForText(12, 33, "File Not Found !"));
  ASSERT_TRUE(pty.WaitForText(22, 33, "Press A Key...."));
  ASSERT_TRUE(pty.WaitForBells(3 + 2));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, kMenuPrompt));
  EXPECT_FALSE(pty.ReadFile("qydates.lst").has_value());
}

}  // namespace
}  // namespace qy::e2e
