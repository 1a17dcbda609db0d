// The date dialog: today's date and its question, the typed date with its complaints,
// and the dates the system's clock gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/failure.h"
#include "console/files.h"
#include "platform/posix_file_system.h"
#include "screens/screens.h"
#include "support/console_rig.h"
#include "support/diary_texts.h"
#include "support/frame_check.h"

namespace qy {
namespace {

using test::Dump;
using test::Ext;
using test::FakeClock;
using test::OnlyFrameAnd;
using test::Placed;

using test::Outcome;

// The date dialog on the console rig, with a copy of the screen kept at every show.
struct DialogRig : test::ConsoleRig {
  DialogRig() {
    clock.SetToday({1993, 3, 5});
    // The complaint is wiped before the dialog returns, so the final screen cannot show it;
    // ComplaintShot() depends on the shots kept from here on.
    terminal.KeepShots();
  }
  Outcome Run() {
    return RunScript([this] { DateConfirm(diary); });
  }
  // The last screen shown that held texts::kInvalidDateFormat at row 16, column 31.
  const Screen* ComplaintShot() const {
    const std::vector<Screen>& shots = terminal.Shots();
    // Goes from the newest shot back, so when several shots hold the complaint the caller gets it
    // as it last stood. The pointer is into the list of shots: use it before another run adds to
    // them.
    for (auto shot = shots.rbegin(); shot != shots.rend(); ++shot) {
      if (shot->Text(16, 31, 21) == texts::kInvalidDateFormat) return &*shot;
    }
    return nullptr;
  }

  // The order of these three matters: members are built from the top down, files takes file_system
  // and diary takes files. The console comes from the base, so it is ready before them.
  PosixFileSystem file_system{"/nonexistent/quillory-date-dialog"};  // it opens no file
  Files files{file_system};
  Diary diary{console, files};
};

const std::string kHearts80 = [] {
  std::string hearts;
  // A heart is several bytes in UTF-8, so it cannot be repeated as a single char; the row is put
  // together by appending.
  for (int i = 0; i < 80; ++i) hearts += "♥";
  return hearts;
}();

TEST(DateConfirm, ShowsTodaysDateAndItsQuestionInsideTheFrame) {
  DialogRig rig;
  rig.console.MoveCursor(5, 5);
  // Gives OnlyFrameAnd something to catch: if the dialog drew without clearing the screen first,
  // these words would still stand on row 5.
  rig.console.PrintText("left from before", Ending::Stay);
  rig.terminal.Key("y");
  ASSERT_EQ(rig.Run(), Outcome::Returned);
  EXPECT_TRUE(
      OnlyFrameAnd(rig.screen(), {{12, 31, "Date = 03-05-93"}, {13, 31, texts::kIsThisCorrect}}));
  EXPECT_EQ(rig.Row(1), kHearts80);
  // The date text is 15 characters from column 31, so it ends at column 45; 1 and 80 are the edges
  // of the frame. Text and frame must share one colour.
  for (int column : {1, 31, 45, 80}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(rig.screen().At(12, column).foreground, 12);
    EXPECT_EQ(rig.screen().At(12, column).background, 0);
  }
  EXPECT_EQ(rig.screen().Foreground(), 12);
  EXPECT_EQ(rig.screen().Background(), 0);
  EXPECT_EQ(rig.diary.entry_date, "03-05-93");
  EXPECT_EQ(rig.terminal.Bells(), 0);
  // WaitKey's cursor: the one-line shape
  EXPECT_EQ(rig.screen().ShapeFirst(), 15);
  EXPECT_EQ(rig.screen().ShapeLast(), 15);
}

TEST(DateConfirm, AnyKeyButNAcceptsTodaysDate) {
  // The last key is a single zero byte. It needs the count and char constructor, because a "\0"
  // literal would turn into an empty string.
  const std::vector<std::string> keys = {"y",       "Y", test::kEnter, test::kEsc,
                                         test::kF1, "x", Ext(72),      std::string(1, '\0')};
  for (const std::string& key : keys) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(key[0]));
    DialogRig rig;
    rig.clock.SetToday({2024, 11, 7});
    rig.terminal.Key(key);
    rig.terminal.Key("z");  // stays queued for the caller
    ASSERT_EQ(rig.Run(), Outcome::Returned);
    EXPECT_EQ(rig.diary.entry_date, "11-07-24");
    EXPECT_EQ(rig.diary.last_key, key);
    // One key is left, the "z": the dialog takes a single key for its question and must not
    // swallow what was typed ahead.
    EXPECT_EQ(rig.console.QueuedKeys(), 1u);
    // Reads columns 2 to 79, which keeps the frame's edges at 1 and 80 out of the comparison.
    EXPECT_EQ(rig.Row(14, 2, 78), std::string(78, ' '));  // no prompt for a new date
  }
}

TEST(DateConfirm, TheDateIsTheOneAtTheMomentOfTheKey) {
  struct Case {
    CivilDate shown, at_key;
    const char* shown_text;
    const char* taken;
  };
  // The second case crosses a year's end, where month, day and year all change and 2000 must come
  // out as "00".
  const Case cases[] = {
      {{1993, 3, 5}, {1993, 3, 6}, "03-05-93", "03-06-93"},
      {{1999, 12, 31}, {2000, 1, 1}, "12-31-99", "01-01-00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    DialogRig rig;
    rig.clock.SetToday(c.shown);
    // The question goes up first, the date changes at 60000 ms and the key comes at 90000 ms. A
    // dialog that kept the date it had displayed would store the old day.
    rig.clock.ChangeDateAt(60000, c.at_key);  // midnight passes while the question is up
    rig.terminal.Key("y", 90000);
    ASSERT_EQ(rig.Run(), Outcome::Returned);
    // "Date = " takes seven columns from 31, so the date starts at 38. It still shows the old day:
    // the screen and the stored date may differ.
    EXPECT_EQ(rig.Row(12, 38, 8), c.shown_text);
    EXPECT_EQ(rig.diary.entry_date, c.taken);
  }
}

TEST(DateConfirm, NThenATypedDateOfTheRightShape) {
  struct Case {
    const char* answer;
    std::string typed;
    std::string taken;
  };
  // The shape is eight characters with dashes in third and sixth place. Letters and impossible
  // days such as 13-45-99 pass, so the calendar is not checked. Blanks around the line and
  // enclosing quotes are gone from the date that is taken.
  const Case cases[] = {
      {"n", "03-05-93", "03-05-93"},       {"N", "12-25-92", "12-25-92"},
      {"n", "ab-cd-ef", "ab-cd-ef"},       {"n", "13-45-99", "13-45-99"},
      {"n", "   03-05-93   ", "03-05-93"}, {"n", "\"03-05-93\"", "03-05-93"},
      {"n", "\"03-05-93", "03-05-93"},  // an opening quote alone takes the rest of the line
      {"n", "0 -05-93", "0 -05-93"},    // a blank inside is a file name's character
      {"n", "03-05-9\x80", "03-05-9\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DialogRig rig;
    rig.terminal.Key(c.answer);
    rig.terminal.Type(c.typed + "\r");
    ASSERT_EQ(rig.Run(), Outcome::Returned) << Dump(rig.screen());
    EXPECT_EQ(rig.diary.entry_date, c.taken);
    // Reading the typed line must leave last_key alone: it still holds the answer to the question,
    // not the Enter that ended the date.
    EXPECT_EQ(rig.diary.last_key, c.answer);
    // The prompt and its "? " are 40 characters from column 23, so typing starts at column 63. The
    // row keeps the quotes and blanks that the taken date has lost.
    EXPECT_EQ(rig.screen().Text(14, 23, 40 + static_cast<int>(c.typed.size())),
              texts::kEnterNewDate + ("? " + c.typed));
    EXPECT_EQ(rig.terminal.Bells(), 0);
    EXPECT_EQ(rig.screen().Foreground(), 12);
  }
}

// A refused date: the triple beep, the complaint at row 16, column 31 through the
// pause, then a fresh frame with only the prompt, where a good date is then taken.
void ExpectRefused(const std::vector<std::string>& keys,
                   const std::vector<Placed>& complaint_screen) {
  DialogRig rig;
  rig.terminal.Key("n");
  for (const std::string& key : keys) rig.terminal.Key(key);
  // The callers leave out the Enter that ends the refused line; it is added here.
  rig.terminal.Key("\r");
  rig.terminal.Type("01-02-03\r", 600000);  // typed long after the pause
  ASSERT_EQ(rig.Run(), Outcome::Returned) << Dump(rig.screen());
  EXPECT_EQ(rig.terminal.Bells(), 3);
  const Screen* complaint = rig.ComplaintShot();
  // Guards the dereference below. A failed ASSERT leaves this helper but not the calling test,
  // whose loop goes on with its next case.
  ASSERT_NE(complaint, nullptr) << Dump(rig.screen());
  std::vector<Placed> expected = {{12, 31, "Date = 03-05-93"},
                                  {13, 31, texts::kIsThisCorrect},
                                  {16, 31, texts::kInvalidDateFormat}};
  // The date and its question are still up beside the complaint; the caller adds what differs by
  // case, the input lines as they were shown.
  expected.insert(expected.end(), complaint_screen.begin(), complaint_screen.end());
  EXPECT_TRUE(OnlyFrameAnd(*complaint, expected));
  EXPECT_TRUE(OnlyFrameAnd(rig.screen(), {{14, 23, texts::kEnterNewDate + "? 01-02-03"}}));
  EXPECT_EQ(rig.diary.entry_date, "01-02-03");
}

std::vector<std::string> Typed(const std::string& text) {
  std::vector<std::string> keys;
  // One key for each byte. An empty text gives no keys, so ExpectRefused then sends a bare Enter.
  for (char byte : text) keys.emplace_back(1, byte);
  return keys;
}

TEST(DateConfirm, AWrongShapeIsRefusedAndAskedForAgain) {
  // The cases miss the shape in different ways: "03/05/93" has the length but no dashes,
  // "03-05-1993" is too long, and "0305-93-" has eight characters and two dashes, but in fifth and
  // eighth place.
  const std::string typed[] = {"3-5-93", "03/05/93", "03-05-1993", "", "03-05-9", "0305-93-"};
  for (const std::string& t : typed) {
    SCOPED_TRACE("typed [" + t + "]");
    ExpectRefused(Typed(t), {{14, 23, texts::kEnterNewDate + "? " + t}});
  }
}

TEST(DateConfirm, ADateThatCannotBeAFileNameAndAnIndexLineIsRefusedLikeAWrongShape) {
  struct Case {
    std::string typed;  // as typed
    std::string shown;  // as the line shows it
  };
  // With enclosing quotes taken off, each of these is eight characters with its dashes in place,
  // so the shape alone would let it through. The quotes are needed to bring a comma or an outer
  // blank as far as the check.
  std::vector<Case> cases = {
      {"03-05-9\x1a", "03-05-9\x1a"},  // a typed Ctrl-Z, the end mark of every read
      {"\x01"
       "3-05-93",
       "\x01"
       "3-05-93"},
      {"\"03-0,-93\"", "\"03-0,-93\""},
      {"03-0\"-93", "03-0\"-93"},
      {"\" 3-05-93\"", "\" 3-05-93\""},
      {"\"03-05-9 \"", "\"03-05-9 \""},
  };
  // Each character goes into fifth place, as in "03-0/-93". Length and dashes stay right, so the
  // character itself must be the cause of the refusal.
  for (char forbidden : std::string("/\\*?+:;<=>[]|")) {
    const std::string date = std::string("03-0") + forbidden + "-93";
    cases.push_back({date, date});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("typed [" + c.typed + "]");
    ExpectRefused(Typed(c.typed), {{14, 23, texts::kEnterNewDate + "? " + c.shown}});
  }
}

TEST(DateConfirm, ACommaGivesRedoFromStartBelowAndTheLineGoesOnThere) {
  DialogRig rig;
  rig.terminal.Key("n");
  rig.terminal.Type("03-05,93\r");
  // The bare comma makes two values where one is asked for, so the line is asked for again; with
  // no keys left, the script ends at that wait.
  ASSERT_EQ(rig.Run(), Outcome::ScriptEnded);
  EXPECT_TRUE(OnlyFrameAnd(rig.screen(), {{12, 31, "Date = 03-05-93"},
                                          {13, 31, texts::kIsThisCorrect},
                                          {14, 23, texts::kEnterNewDate + "? 03-05,93"},
                                          {16, 1, texts::kRedoFromStart},
                                          {17, 1, "? "}}));
  EXPECT_EQ(rig.screen().Row(), 17);
  EXPECT_EQ(rig.screen().Column(), 3);
  // Unlike a refused date, which rings three times, this repeat of the input is silent.
  EXPECT_EQ(rig.terminal.Bells(), 0);
}

TEST(DateConfirm, AfterRedoFromStartAGoodDateIsTakenWithoutThePromptAgain) {
  DialogRig rig;
  rig.terminal.Key("n");
  rig.terminal.Type(
      "03-05,93\r"
      "03-05-93\r");
  ASSERT_EQ(rig.Run(), Outcome::Returned);
  EXPECT_EQ(rig.diary.entry_date, "03-05-93");
  EXPECT_TRUE(OnlyFrameAnd(rig.screen(), {{12, 31, "Date = 03-05-93"},
                                          {13, 31, texts::kIsThisCorrect},
                                          {14, 23, texts::kEnterNewDate + "? 03-05,93"},
                                          {16, 1, texts::kRedoFromStart},
                                          {17, 1, "? 03-05-93"}}));
}

TEST(DateConfirm, AfterRedoFromStartABadDateIsComplainedAboutAsUsual) {
  // The Enter inside the text ends the first line. Input has moved down to row 17 by then, yet the
  // complaint still goes to row 16, column 31, beside the message that starts at column 1.
  ExpectRefused(Typed("03-05,93\r3-5-93"), {{14, 23, texts::kEnterNewDate + "? 03-05,93"},
                                            {16, 1, texts::kRedoFromStart},
                                            {17, 1, "? 3-5-93"}});
}

TEST(DateConfirm, ALongLineContinuesOnRow15) {
  // Columns 63 to 80 take 18 characters, so "stu" runs over to the start of row 15. Without dashes
  // the whole is then refused.
  const std::string typed = "abcdefghijklmnopqrstu";  // 21 characters from column 63
  ExpectRefused(Typed(typed), {{14, 23, texts::kEnterNewDate + "? " + typed.substr(0, 18)},
                               {15, 1, typed.substr(18)}});
}

TEST(DateConfirm, CtrlCEndsTheProgramWithBreakOnTheTypedLine) {
  DialogRig rig;
  rig.terminal.Key("n");
  rig.terminal.Type("03-0");
  rig.terminal.Key("\x03");
  // Comes behind the Ctrl-C, so it must neither complete the date nor remain queued.
  rig.terminal.Type("5-93\r");
  ASSERT_EQ(rig.Run(), Outcome::Ended);
  EXPECT_EQ(rig.exit_status, 0);
  // The 13 columns are "? " at 61, "03-0" at 63 to 66 and the break mark at 67 to 73.
  EXPECT_EQ(rig.Row(14, 61, 13), "? 03-0*Break*");
  EXPECT_EQ(rig.console.QueuedKeys(), 0u);
  EXPECT_EQ(rig.diary.entry_date, "");
}

}  // namespace
}  // namespace qy
