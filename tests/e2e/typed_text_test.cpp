// Text typed or pasted into the real binary stays text: symbols that code page 437 draws
// at control codes never act as keys, in the writer or on the date line, and bytes
// that make no UTF-8 are read as Latin-1 or ring the bell, never dropped unheard.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "e2e/diary_visits.h"
#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"

namespace qy::e2e {
namespace {

std::string ControlBytesIn(std::string_view bytes) {
  std::string found;
  for (unsigned char byte : bytes) {
    if (byte < 32 || byte == 127) found += std::to_string(byte) + " ";
  }
  return found;
}

// A paste that once ended the visit at its arrow (← is the glyph of Esc) and ran the
// rest as menu commands: the writer stays open, every word is stored, the symbols in
// their printable forms, and those with none ring one bell between them.
TEST(TypedText, PastedSymbolsAreStoredAsTextAndTheWriterStaysOpen) {
  const std::string date = TodayEntryDate();
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(ChooseDate(pty, 'w', ""));
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  const int bells = pty.BellCount();
  pty.Send("go ← left, then quit • w ♪ r ◘ x ♀ y → z ∟↔▲▼ end ☺");
  const std::string stored = "go <- left, then quit * w  r  x  y -> z <->^v end :)";
  ASSERT_TRUE(pty.WaitForText(5, 1, stored));
  pty.Settle(400);
  EXPECT_EQ(pty.Text(22, 23, static_cast<int>(texts::kEnterTextNow.size())), texts::kEnterTextNow)
      << "the writer is still open";
  EXPECT_EQ(pty.BellCount(), bells + 1) << "one bell for the symbols with no form";
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  const std::string entry = pty.ReadFile(date).value_or("(no entry)");
  EXPECT_EQ(ControlBytesIn(entry), "");
  EXPECT_EQ(entry, stored);
  EXPECT_EQ(pty.ReadFile("qydates.lst"), date + "\r\n");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_TRUE(QuitFromMenu(pty));
}

// On the date line the note (the glyph of Enter) does not enter the date and the bullet
// is a character like any other; the real Backspace and Enter keys still edit and enter.
TEST(TypedText, SymbolsOnTheDateLineAreText) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  pty.Send("w");
  ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
  pty.Send("n");
  const std::string prompt = texts::kEnterNewDate + "? ";
  ASSERT_TRUE(pty.WaitForText(14, 23, prompt));
  const int bells = pty.BellCount();
  pty.Send("01-15-93♪•");
  ASSERT_TRUE(pty.WaitForText(14, 23, prompt + "01-15-93*"));
  ASSERT_TRUE(pty.WaitForBells(bells + 1));
  pty.Settle(400);
  EXPECT_EQ(pty.Text(18, 36, 10), "          ") << "the date was not entered";
  pty.Send(std::string(xterm_keys::kBackspace) + std::string(xterm_keys::kEnter));
  ASSERT_TRUE(pty.WaitForText(18, 36, texts::kNewFile));
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  pty.Send("ok");
  pty.Settle();
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  EXPECT_EQ(pty.ReadFile("01-15-93"), "ok");
  EXPECT_EQ(pty.BellCount(), bells + 1);
}

// A terminal sending Latin-1 under a UTF-8 locale (or the C locale, read as UTF-8 too):
// its accented letters are stored in code page 437, and a byte that is no Latin-1
// character rings the bell.
TEST(TypedText, Latin1BytesAreStoredAndStrayBytesRing) {
  for (const char* lang : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    const std::string date = TodayEntryDate();
    PtySession pty;
    pty.SetEnv("LANG", lang);
    ASSERT_TRUE(pty.Start());
    // The title is drawn (in stand-ins where the locale has no hearts); a key ends it.
    ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(6).find_first_not_of(' ') < 80; },
                            "the title screen"));
    pty.Send(" ");
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(ChooseDate(pty, 'w', ""));
    ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
    ASSERT_TRUE(pty.WaitForBells(3));
    const int bells = pty.BellCount();
    pty.Send(
        "ab\xe9"
        "cd \xfc"
        "ber Stra\xdf"
        "e \xa3"
        "5 caf\xe9");
    ASSERT_TRUE(pty.WaitForText(5, 1, "ab"));
    pty.Settle(400);
    EXPECT_EQ(pty.BellCount(), bells);
    pty.Send("x\x85y!");
    ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(5).find("xy!") != std::string::npos; },
                            "the keys after the stray byte"));
    ASSERT_TRUE(pty.WaitForBells(bells + 1));
    pty.SendKeys({xterm_keys::kEsc});
    ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
    EXPECT_EQ(pty.ReadFile(date),
              "ab\x82"
              "cd \x81"
              "ber Stra\xe1"
              "e \x9c"
              "5 caf\x82xy!");
    EXPECT_EQ(pty.BellCount(), bells + 1);
  }
}

}  // namespace
}  // namespace qy::e2e
