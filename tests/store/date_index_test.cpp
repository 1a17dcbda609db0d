// The date index: the writer's lookup and append, the listing's reading, hand-edited
// content, failures, and two diaries in one directory.
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "store/date_index.h"
#include "store/entry_date.h"
#include "support/files_fixture.h"

namespace qy::test {
namespace {

using namespace std::string_literals;

// Runs the index code against a real directory and checks each result twice: as the bytes in the
// file, through Index, and as the fields read back, through LookUp and Listed. The lookup, the
// append and the listing share the one Files object and kDiaryChannel, so a channel left open by
// one step would carry over into the next. Tests that need a failure arm it on `faulty` just
// before the call that should meet it.
class DateIndex : public FilesTest {
 protected:
  // Reads to the end of the index, where NextDate gives no value. An empty line is not the end: it
  // comes back as an empty string and is kept in the list.
  std::vector<std::string> Listed() {
    std::vector<std::string> dates;
    OpenDateIndex(files);
    while (auto date = NextDate(files)) dates.push_back(*date);
    // The channel stays open between NextDate calls, so closing it falls to the caller of the
    // listing. LookUpDate and AppendDate close it themselves, as the tests below check.
    files.CloseFile(kDiaryChannel);
    return dates;
  }
  DateLookup LookUp(std::string_view date) { return LookUpDate(files, date); }
  // Gives no value when the file is missing, which differs from an empty file. The failure test
  // relies on this to tell that no index was left behind.
  std::optional<std::string> Index() const { return dir.Get(kDateIndexName); }
};

TEST_F(DateIndex, TheFirstDateCreatesTheIndexAndIsListedOnce) {
  // With no index in the directory the lookup answers New and does not fail.
  EXPECT_EQ(LookUp("01-15-93"), DateLookup::New);
  EXPECT_FALSE(files.IsOpen(kDiaryChannel));
  EXPECT_EQ(AppendDate(files, "01-15-93"), DateAppend::Appended);
  EXPECT_FALSE(files.IsOpen(kDiaryChannel));
  EXPECT_EQ(Index(), "01-15-93\r\n");

  EXPECT_EQ(LookUp("01-15-93"), DateLookup::Listed);
  EXPECT_FALSE(files.IsOpen(kDiaryChannel));
  EXPECT_EQ(AppendDate(files, "01-15-93"), DateAppend::AlreadyListed);
  EXPECT_EQ(Index(), "01-15-93\r\n");
  // The comparison takes the whole field: neither a shorter date nor one with a space added
  // matches the listed 01-15-93.
  EXPECT_EQ(LookUp("01-15-9"), DateLookup::New);
  EXPECT_EQ(LookUp("01-15-93 "), DateLookup::New);
}

TEST_F(DateIndex, DatesAreListedInTheOrderTheyWereFirstWritten) {
  for (const char* date : {"03-01-93", "01-01-93", "03-01-93", "02-28-93"}) {
    // The second 03-01-93 is found by the lookup and skipped, so four visits give three lines, in
    // the order of writing and not of the calendar.
    if (LookUp(date) == DateLookup::New) AppendDate(files, date);
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"03-01-93", "01-01-93", "02-28-93"}));
  EXPECT_EQ(Index(), "03-01-93\r\n01-01-93\r\n02-28-93\r\n");
}

TEST_F(DateIndex, HandEditedContentIsReadByTheFieldRules) {
  struct Case {
    const char* name;
    std::string content;
    DateLookup lookup;  // of 01-15-93
    std::vector<std::string> listed;
  };
  // 13 10 counts as one line end but 10 13 as two, so "02-01-93\n\r01-15-93" has an empty field in
  // between. A quoted field runs over line ends until its closing quote or an end mark, which is
  // why one case lists "02-01-93\r\n" with its line end inside. The literals are split after \x1a
  // because a hex escape would otherwise take in the digits of the date that follows.
  const std::vector<Case> cases = {
      {"spaces around the date", "  01-15-93  \r\n", DateLookup::Listed, {"01-15-93"}},
      {"a comma splits the line", "01-15-93,note\r\n", DateLookup::Listed, {"01-15-93", "note"}},
      {"quotes are dropped", "\"01-15-93\"\r\n", DateLookup::Listed, {"01-15-93"}},
      {"a tab before", "\t01-15-93\r\n", DateLookup::Listed, {"01-15-93"}},
      {"lines ended by 13 alone",
       "02-01-93\r01-15-93\r",
       DateLookup::Listed,
       {"02-01-93", "01-15-93"}},
      {"lines ended by 10 alone",
       "02-01-93\n01-15-93\n",
       DateLookup::Listed,
       {"02-01-93", "01-15-93"}},
      {"lines ended by 10 alone, not found",
       "01-01-25\n01-02-25\n",
       DateLookup::New,
       {"01-01-25", "01-02-25"}},
      {"a quoted date ended by 10",
       "\"02-01-93\"\n01-15-93\n",
       DateLookup::Listed,
       {"02-01-93", "01-15-93"}},
      {"an empty line ended by 10",
       "02-01-93\n\n01-15-93",
       DateLookup::Listed,
       {"02-01-93", "", "01-15-93"}},
      {"10 13 is two line ends",
       "02-01-93\n\r01-15-93\r\n",
       DateLookup::Listed,
       {"02-01-93", "", "01-15-93"}},
      {"an empty line", "\r\n01-15-93\r\n", DateLookup::Listed, {"", "01-15-93"}},
      {"letter case counts", "01-15-93\r\n", DateLookup::Listed, {"01-15-93"}},
      {"spaces after the last line end", "01-15-93\r\n   ", DateLookup::Listed, {"01-15-93"}},
      {"spaces after the last line end, not found",
       "02-01-93\r\n   ",
       DateLookup::New,
       {"02-01-93"}},
      {"a final end mark", "01-15-93\r\n\x1a", DateLookup::Listed, {"01-15-93"}},
      {"dates behind an end mark are still read",
       "02-01-93\r\n\x1a"
       "01-15-93\r\n",
       DateLookup::Listed,
       {"02-01-93", "01-15-93"}},
      {"an open quote ends at the end mark",
       "\"02-01-93\r\n\x1a"
       "01-15-93\r\n",
       DateLookup::Listed,
       {"02-01-93\r\n", "01-15-93"}},
      {"empty", "", DateLookup::New, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Put(kDateIndexName, c.content);
    // The lookup and the listing read the same bytes, so a change to the field rules that reaches
    // only one of them fails here.
    EXPECT_EQ(LookUp("01-15-93"), c.lookup);
    EXPECT_EQ(Listed(), c.listed);
  }
}

TEST_F(DateIndex, AnAppendedDateAlwaysBeginsALineOfItsOwn) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // once 01-15-93 is appended
  };
  // Puts the end mark 300 bytes before the end of the file, too far back to count as a final one,
  // so the append must leave it in place.
  const std::string far(300, 'z');
  // What goes in before the date depends on how the old text ends. An unfinished field gets 13 10,
  // an open quote gets its closing quote first, and final end marks are dropped. Spaces after a
  // line end need nothing, because a field skips the spaces before it. After a closed quote the
  // field is complete, so the date follows directly and still reads as a field.
  const std::vector<Case> cases = {
      {"no index", "", "01-15-93\r\n"},
      {"lines ended properly", "02-01-93\r\n", "02-01-93\r\n01-15-93\r\n"},
      {"a last line without its line end", "02-01-93", "02-01-93\r\n01-15-93\r\n"},
      {"a last line ended by 10 alone", "02-01-93\n", "02-01-93\n01-15-93\r\n"},
      {"a last line ended by 10 and 13", "02-01-93\n\r", "02-01-93\n\r01-15-93\r\n"},
      {"a last line ended by 13 alone", "02-01-93\r", "02-01-93\r01-15-93\r\n"},
      {"spaces after the last line end", "02-01-93\r\n  ", "02-01-93\r\n  01-15-93\r\n"},
      {"trailing tab", "02-01-93\t", "02-01-93\t\r\n01-15-93\r\n"},
      {"an open quote", "\"02-01-93\r\n", "\"02-01-93\r\n\"\r\n01-15-93\r\n"},
      {"a closed quote", "\"02-01-93\"", "\"02-01-93\"01-15-93\r\n"},
      {"a final end mark is replaced", "02-01-93\r\n\x1a", "02-01-93\r\n01-15-93\r\n"},
      {"final end marks", "02-01-93\x1a\x1a", "02-01-93\r\n01-15-93\r\n"},
      {"text behind an end mark is kept",
       "02-01-93\r\n\x1a"
       "03-01-93\r\n",
       "02-01-93\r\n\x1a"
       "03-01-93\r\n01-15-93\r\n"},
      {"an unfinished line behind an end mark", "02-01-93\r\n\x1ajunk",
       "02-01-93\r\n\x1ajunk\r\n01-15-93\r\n"},
      {"an end mark far back", "02-01-93\r\n\x1a" + far,
       "02-01-93\r\n\x1a" + far + "\r\n01-15-93\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty `before` stands for no file at all. The index of the previous case must go, since
    // all cases share one directory; removing a file that is not there is no error.
    if (c.before.empty())
      std::filesystem::remove(dir.PathOf(kDateIndexName));
    else
      dir.Put(kDateIndexName, c.before);
    ASSERT_EQ(LookUp("01-15-93"), DateLookup::New);
    EXPECT_EQ(AppendDate(files, "01-15-93"), DateAppend::Appended);
    EXPECT_EQ(Index(), c.after);
    // Matching bytes alone would not show that the new date can be read. After an open quote, for
    // example, it would be swallowed into the old field if the quote were not closed first.
    EXPECT_EQ(LookUp("01-15-93"), DateLookup::Listed);
  }
}

// An index saved by an editor that ends lines in 10 alone: every date is found and
// listed, none is added again, and a new one is still written with 13 10.
TEST_F(DateIndex, AnIndexWithLinesEndedBy10AloneIsReadLineByLine) {
  const std::string edited = "01-01-25\n01-02-25\n";
  dir.Put(kDateIndexName, edited);
  for (const char* date : {"01-01-25", "01-02-25"}) {
    EXPECT_EQ(LookUp(date), DateLookup::Listed) << date;
    // The append does its own lookup and does not rely on the caller's, so calling it for a listed
    // date writes nothing.
    EXPECT_EQ(AppendDate(files, date), DateAppend::AlreadyListed) << date;
  }
  EXPECT_EQ(Index(), edited);
  ASSERT_EQ(AppendDate(files, "01-03-25"), DateAppend::Appended);
  EXPECT_EQ(Index(), edited + "01-03-25\r\n");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"01-01-25", "01-02-25", "01-03-25"}));
}

// Fields lose their outer spaces when read without quotes. Written bare, " 1-15-93" would come
// back as "1-15-93", never match, and gain another line at each visit.
TEST_F(DateIndex, ADateThatFieldsWouldChangeIsQuotedAndFoundAgain) {
  for (const char* date : {" 1-15-93", "01-15-9 ", " 1-1 -9 "}) {
    SCOPED_TRACE(date);
    std::filesystem::remove(dir.PathOf(kDateIndexName));
    ASSERT_EQ(LookUp(date), DateLookup::New);
    EXPECT_EQ(AppendDate(files, date), DateAppend::Appended);
    EXPECT_EQ(Index(), "\""s + date + "\"\r\n");
    EXPECT_EQ(LookUp(date), DateLookup::Listed);
    EXPECT_EQ(AppendDate(files, date), DateAppend::AlreadyListed);
    EXPECT_EQ(Listed(), std::vector<std::string>{date});
  }
  // A date that reads back unchanged is written without quotes.
  EXPECT_EQ(IndexField("01-15-93"), "01-15-93");
}

// The name is refused before anything is written, so the index keeps its bytes and the channel is
// closed. A comma or a quote would otherwise change how the line splits into fields.
TEST_F(DateIndex, ADateThatCannotNameAFileNeverReachesTheIndex) {
  dir.Put(kDateIndexName, "02-01-93\r\n");
  for (const char* date : {"01-1,-93", "01-15-\"3", "01-15/93", "01-1\x1a-93", "01-15-9\t"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(date)));
    EXPECT_EQ(FailureOf([&] { AppendDate(files, date); }), "Bad file name");
    EXPECT_EQ(Index(), "02-01-93\r\n");
    EXPECT_FALSE(files.IsOpen(kDiaryChannel));
  }
  // An empty date fails too, but with a different message from a date holding a bad character.
  EXPECT_EQ(FailureOf([&] { AppendDate(files, ""); }), "Bad file name or number");
}

// Random hand edits, each followed by appends: every appended date is found and listed
// after every field that was there, the bytes before the new line stay as they were,
// and a date is never given a second line.
TEST_F(DateIndex, AppendingKeepsEveryPromiseOnRandomHandEditedContent) {
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library.
  std::mt19937 random(1993);
  // Mostly bytes that the field rules treat specially, plus a few plain ones. The zero byte is
  // added as a char, so it counts in alphabet.size(). Since "a" is also one of the dates, random
  // content can list it before any append.
  const std::string alphabet = "a0-, \"\t\r\n\x1a"s + '\0';
  const std::vector<std::string> dates = {"01-15-93", "02-01-93", " 1-15-93", "01-15-9 ", "a"};
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const int length = std::uniform_int_distribution<int>(0, 300)(random);
    for (int i = 0; i < length; ++i) {
      content.push_back(
          alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)]);
    }
    SCOPED_TRACE(testing::PrintToString(content));
    dir.Put(kDateIndexName, content);
    // The visits build on each other: a later one meets the line an earlier one added, and may
    // draw the same date again.
    for (int visit = 0; visit < 3; ++visit) {
      const std::string& date =
          dates[std::uniform_int_distribution<size_t>(0, dates.size() - 1)(random)];
      SCOPED_TRACE(date);
      const std::string before = *Index();
      const std::vector<std::string> listed_before = Listed();
      if (LookUp(date) == DateLookup::Listed) {
        EXPECT_EQ(AppendDate(files, date), DateAppend::AlreadyListed);
        EXPECT_EQ(Index(), before);
        continue;
      }
      ASSERT_EQ(AppendDate(files, date), DateAppend::Appended);
      // Comparing the whole listing also catches an append that changes how the older text reads,
      // not just one that loses the new date.
      std::vector<std::string> expected = listed_before;
      expected.push_back(date);
      EXPECT_EQ(Listed(), expected);
      EXPECT_EQ(LookUp(date), DateLookup::Listed);
      // Only end marks that closed the file may have been replaced.
      size_t kept = before.size();
      while (kept > 0 && before[kept - 1] == '\x1a') --kept;
      // With "a\r\n\x1a\x1a" before, `kept` goes from 5 to 3, so the first three bytes must be
      // unchanged while the two end marks may be gone.
      EXPECT_EQ(Index()->substr(0, kept), before.substr(0, kept));
      EXPECT_EQ(AppendDate(files, date), DateAppend::AlreadyListed);
    }
  }
}

TEST_F(DateIndex, AnIndexThatCannotBeOpenedMakesEveryDateNew) {
  dir.Put(kDateIndexName, "01-15-93\r\n");
  faulty.FailCallOf(FsCall::Open, 1, EACCES);
  // A failed open is taken as a missing index, unlike a failed read, which the next test expects
  // to be reported.
  EXPECT_EQ(LookUp("01-15-93"), DateLookup::New);
  // The append looks again, holding the index, and adds no second line.
  EXPECT_EQ(AppendDate(files, "01-15-93"), DateAppend::AlreadyListed);
  EXPECT_EQ(Index(), "01-15-93\r\n");
}

TEST_F(DateIndex, AFailureReadingTheIndexIsNotANewDate) {
  std::string content;
  // 60 lines of 10 bytes make 600, so the date sought lies beyond the first 512-byte block and the
  // lookup needs a second read.
  for (int i = 0; i < 60; ++i) content += "02-01-93\r\n";
  content += "01-15-93\r\n";
  dir.Put(kDateIndexName, content);
  faulty.FailCallOf(FsCall::Read, 2, EIO);  // the second block
  // If this came back as New, a listed date would be taken for one never written.
  EXPECT_EQ(FailureOf([&] { LookUp("01-15-93"); }), "Path/File access error");
  EXPECT_FALSE(files.IsOpen(kDiaryChannel));
  EXPECT_EQ(LookUp("01-15-93"), DateLookup::Listed);
}

TEST_F(DateIndex, AnAppendThatFailsLeavesTheIndexAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    FsCall call;
    int error;
    int nth;
    size_t write_limit;
    std::string text;
  };
  // The same error number reads differently by call: ENOSPC is "Disk full" on a write but "Too
  // many files" on an open. The write limits break the append into pieces, so that some bytes are
  // already in the file when a later write fails and have to be taken back.
  const std::vector<Case> cases = {
      {"disk full", "02-01-93\r\n", FsCall::Write, ENOSPC, 1, 0, "Disk full"},
      {"disk full after half a line", "02-01-93\r\n", FsCall::Write, ENOSPC, 2, 4, "Disk full"},
      {"a final end mark comes back", "02-01-93\r\n\x1a", FsCall::Write, EIO, 2, 3,
       "Path/File access error"},
      {"an unfinished last line", "02-01-93", FsCall::Write, ENOSPC, 3, 2, "Disk full"},
      {"the index cannot be opened", "02-01-93\r\n", FsCall::Open, EACCES, 1, 0,
       "Path/File access error"},
      {"no index, a full directory", std::nullopt, FsCall::Open, ENOSPC, 1, 0, "Too many files"},
      {"another diary holds it", "02-01-93\r\n", FsCall::Lock, EWOULDBLOCK, 1, 0,
       "Permission denied"},
      {"the second look fails", "02-01-93\r\n", FsCall::Read, EIO, 2, 0, "Path/File access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before)
      dir.Put(kDateIndexName, *c.before);
    else
      std::filesystem::remove(dir.PathOf(kDateIndexName));
    faulty.FailCallOf(c.call, c.nth, c.error);
    faulty.LimitWrites(c.write_limit);
    EXPECT_EQ(FailureOf([&] { AppendDate(files, "01-15-93"); }), c.text);
    // Clears the armed fault and the write limit, so the checks and the second attempt below run
    // on a working file system.
    faulty.Heal();
    EXPECT_FALSE(files.IsOpen(kDiaryChannel));
    EXPECT_FALSE(files.IsOpen(2));
    // Holds for a missing index too: with no value in `before`, the failed append must leave no
    // new empty file.
    EXPECT_EQ(Index(), c.before);
    // Trying again once the fault is gone adds the one line.
    EXPECT_EQ(AppendDate(files, "01-15-93"), DateAppend::Appended);
    EXPECT_EQ(LookUp("01-15-93"), DateLookup::Listed);
    EXPECT_EQ(Listed().back(), "01-15-93");
  }
}

TEST_F(DateIndex, TheLookupStreamsTheIndexThroughTheBuffer) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += "02-01-93\r\n";
  content += "01-15-93\r\n";
  dir.Put(kDateIndexName, content);
  // Drops whatever was counted so far, so the figures below belong to this one lookup.
  faulty.ResetCounts();
  EXPECT_EQ(LookUp("01-15-93"), DateLookup::Listed);
  EXPECT_LE(faulty.LargestRead(), 512u);
  // The date is on the last line, so all 100,010 bytes must be read, and an equal count shows that
  // none is read twice.
  EXPECT_EQ(faulty.BytesRead(), static_cast<int64_t>(content.size()));
}

TEST_F(DateIndex, TheListingEndsWithoutFailureAndIsNotKeptFromTheIndex) {
  dir.Put(kDateIndexName, "01-15-93\r\n02-01-93\r\n   ");
  dir.Put("01-15-93", "text");
  files.OpenFile(FileMode::Input, kDiaryChannel, "01-15-93");  // left open by a failed read
  // Opening the index takes over the channel although an entry is still open on it, and the spaces
  // after the last line end give no third field.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"01-15-93", "02-01-93"}));
  std::filesystem::remove(dir.PathOf(kDateIndexName));
  // The listing reports a missing index, where the lookup answers New. An index that exists but is
  // empty lists nothing and does not fail.
  EXPECT_EQ(FailureOf([&] { OpenDateIndex(files); }), "File not found");
  dir.Put(kDateIndexName, "");
  EXPECT_EQ(Listed(), std::vector<std::string>{});
}

TEST_F(DateIndex, ADiaryKeptOnADosDiskIsFoundUnderItsUpperCaseNames) {
  dir.Put("QYDATES.LST", "01-15-93\r\n\x1a");
  EXPECT_EQ(LookUp("01-15-93"), DateLookup::Listed);
  EXPECT_EQ(AppendDate(files, "02-01-93"), DateAppend::Appended);
  EXPECT_EQ(dir.Get("QYDATES.LST"), "01-15-93\r\n02-01-93\r\n");
  // The append went into the existing upper-case file; a second index under the lower-case name
  // would split the dates between two files.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QYDATES.LST"});
}

TEST_F(DateIndex, TwoDiariesInOneDirectoryListADateOnce) {
  PosixFileSystem other_fs(dir.path());
  Files other(other_fs);
  // Both diaries look before either writes, so both are told the date is new. The second look
  // inside AppendDate is what keeps the other diary from adding the line again.
  EXPECT_EQ(LookUp("01-15-93"), DateLookup::New);
  EXPECT_EQ(LookUpDate(other, "01-15-93"), DateLookup::New);
  EXPECT_EQ(AppendDate(files, "01-15-93"), DateAppend::Appended);
  EXPECT_EQ(AppendDate(other, "01-15-93"), DateAppend::AlreadyListed);
  EXPECT_EQ(Index(), "01-15-93\r\n");

  // While one holds the index to append, the other is refused rather than let in.
  files.OpenFile(FileMode::Append, kDiaryChannel, kDateIndexName);
  EXPECT_EQ(FailureOf([&] { AppendDate(other, "02-01-93"); }), "Permission denied");
  files.CloseFile(kDiaryChannel);
  // The same call succeeds once the index is closed, so the refusal left nothing behind that
  // blocks a later try.
  EXPECT_EQ(AppendDate(other, "02-01-93"), DateAppend::Appended);
  EXPECT_EQ(Index(), "01-15-93\r\n02-01-93\r\n");
}

}  // namespace
}  // namespace qy::test
