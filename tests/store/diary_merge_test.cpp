#include "store/diary_merge.h"

#include <gtest/gtest.h>

#include <string>

#include "seal/key_file.h"
#include "seal/sealed_entry.h"

namespace qy {
namespace {

const std::string kZ(1, '\x1a');  // an end mark

struct ThreeWay {
  const char* what;
  std::string base, ours, theirs;
  std::optional<std::string> merged;  // none: refused
};

TEST(DiaryMerge, EntriesMergeAsIfTheSecondVisitCameAfterTheFirst) {
  const std::string old(200, 'o');  // longer than an append's look back for an end mark
  const ThreeWay cases[] = {
      {"both added", "abc", "abcXY", "abcUV", "abcXYUV"},
      {"only ours added", "abc", "abcXY", "abc", "abcXY"},
      {"only theirs added", "abc", "abc", "abcUV", "abcUV"},
      {"both added the same", "abc", "abcXY", "abcXY", "abcXY"},
      {"no base: both made the entry", "", "Hi", "Yo", "HiYo"},
      {"a final end mark written over on both sides", "abc" + kZ, "abcXY", "abcUV", "abcXYUV"},
      {"a final end mark, only one side added", "abc" + kZ, "abc" + kZ, "abcUV", "abcUV"},
      {"an inner end mark is kept as 16 by both visits", "A" + kZ + old, "A\x10" + old + "XY",
       "A\x10" + old + "UV", "A\x10" + old + "XYUV"},
      {"an inner end mark, only theirs visited", "A" + kZ + "bc", "A" + kZ + "bc",
       "A\x10"
       "bcUV",
       "A\x10"
       "bcUV"},
      {"ours changed a byte of the base", "abcdef", "abXdefGH", "abcdefUV", std::nullopt},
      {"theirs shortened the base", "abcdef", "abcdefGH", "abc", std::nullopt},
  };
  for (const ThreeWay& c : cases) {
    const Merged merged = MergeEntry(c.base, c.ours, c.theirs);
    EXPECT_EQ(merged.bytes, c.merged) << c.what;
    if (!c.merged) {
      EXPECT_FALSE(merged.refusal.empty()) << c.what;
    }
  }
}

TEST(DiaryMerge, TheIndexKeepsTheBaseThenOursThenTheirsEachDateOnce) {
  const std::string a = "01-15-93\r\n", b = "02-01-93\r\n", c = "03-05-93\r\n", d = "04-04-93\r\n";
  const ThreeWay cases[] = {
      {"each side a new date", a, a + b, a + c, a + b + c},
      {"both sides the same new date", a, a + b, a + b + c, a + b + c},
      {"theirs added a date ours has", a, a + b + c, a + c + d, a + b + c + d},
      {"no base", "", b, c, b + c},
      {"a final end mark is kept", a + kZ, a + b, a + c, a + b + c + kZ},
      {"a date listed behind an end mark in the middle counts", a + kZ + b, a + kZ + b + c,
       a + kZ + b + d, a + kZ + b + c + d},
      {"an unfinished last line closed by both appends", "01-15-93", "01-15-93\r\n" + b,
       "01-15-93\r\n" + c, "01-15-93\r\n" + b + c},
      {"a line that lists two dates, one new", a, a + b, a + "02-01-93,03-05-93\r\n",
       a + b + "02-01-93,03-05-93\r\n"},
      {"a line of the base removed", a + b, a + b + c, b + d, std::nullopt},
  };
  for (const ThreeWay& t : cases) {
    const Merged merged = MergeIndex(t.base, t.ours, t.theirs);
    EXPECT_EQ(merged.bytes, t.merged) << t.what;
  }
}

TEST(DiaryMerge, ACopyWithoutABaseMergesFromTheTextBothShare) {
  EXPECT_EQ(MergeEntryCopies("abcXY", "abcUV").bytes, "abcXYUV");
  EXPECT_EQ(MergeEntryCopies("abc", "abcUV").bytes, "abcUV");
  EXPECT_EQ(MergeEntryCopies("abcXY", "abc").bytes, "abcXY");
  EXPECT_EQ(MergeEntryCopies("abc" + kZ, "abcUV").bytes, "abcUV");
  EXPECT_FALSE(MergeEntryCopies("abc", "xyz").bytes);
  // A copy merged before, whose text ends the file already, adds nothing a second time.
  EXPECT_EQ(MergeEntryCopies("abcXYUV", "abcUV").bytes, "abcXYUV");

  const std::string a = "01-15-93\r\n", b = "02-01-93\r\n", c = "03-05-93\r\n";
  EXPECT_EQ(MergeIndexCopies(a + b, a + c).bytes, a + b + c);
  EXPECT_EQ(MergeIndexCopies(a + b, a).bytes, a + b);
  EXPECT_EQ(MergeIndexCopies(a, a + b).bytes, a + b);
  // 02-01-93 and 02-11-93 share their first four bytes: the line counts whole.
  EXPECT_EQ(MergeIndexCopies(a + b, a + "02-11-93\r\n").bytes, a + b + "02-11-93\r\n");
  EXPECT_EQ(MergeIndexCopies(a + kZ, a + b).bytes, a + b + kZ);
}

// Sealed entries: each visit one stream, appended whole.
class SealedMerge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(seal::StartSodium()); }
  // One visit's stream holding `texts`, one message each; the last tagged final.
  std::string Visit(std::initializer_list<std::string> texts) {
    seal::EntrySealer sealer(key_, "01-15-93");
    std::string out;
    size_t left = texts.size();
    for (const std::string& text : texts) sealer.Seal(text, --left == 0, out);
    return out;
  }
  // The text the merged entry opens to, and how it ended.
  std::string Opened(std::string_view bytes, seal::EntryEnd* end = nullptr) {
    std::string text;
    seal::EntryUnsealer unsealer(key_, "01-15-93", [&](std::string_view t) { text.append(t); });
    unsealer.Feed(bytes);
    const seal::EntryEnd how = unsealer.Finish();
    if (end) *end = how;
    return text;
  }
  seal::Secret key_ = seal::NewDataKey();
};

TEST_F(SealedMerge, VisitsOfBothSidesFollowTheBaseWholeAndStillOpen) {
  const std::string base = Visit({"Snow ", "all day."});
  const std::string a = Visit({" A: sledding."}), b = Visit({" B: a book."});
  const std::string c = Visit({" A again."});

  const Merged merged = MergeEntry(base, base + a + c, base + b);
  ASSERT_TRUE(merged.bytes) << merged.refusal;
  EXPECT_EQ(*merged.bytes, base + a + c + b);
  seal::EntryEnd end;
  EXPECT_EQ(Opened(*merged.bytes, &end), "Snow all day. A: sledding. A again. B: a book.");
  EXPECT_EQ(end, seal::EntryEnd::Whole);

  // No base: both sides made the entry.
  EXPECT_EQ(MergeEntry("", a, b).bytes, a + b);
  // Copies without a base, and a copy merged before.
  EXPECT_EQ(MergeEntryCopies(base + a, base + b).bytes, base + a + b);
  EXPECT_EQ(MergeEntryCopies(base + a + b, base + b).bytes, base + a + b);
  EXPECT_EQ(MergeEntryCopies(base, base + b).bytes, base + b);
}

TEST_F(SealedMerge, ATornLastRecordIsCutAsTheNextVisitCutsIt) {
  const std::string base = Visit({"Snow all day."});
  const std::string a = Visit({" A: sledding.", " more"}), b = Visit({" B: a book."});
  const std::string torn = a.substr(0, a.size() - 5);  // cut off inside its last message
  // Ours was cut off while writing; theirs comes behind what was whole.
  Merged merged = MergeEntry(base, base + torn, base + b);
  ASSERT_TRUE(merged.bytes) << merged.refusal;
  EXPECT_EQ(Opened(*merged.bytes), "Snow all day. A: sledding. B: a book.");
  // The base was torn; each side's visit cut it off before appending.
  const std::string only_start = b.substr(0, seal::kStreamStartBytes);
  merged = MergeEntry(base + only_start, base + a, base + b);
  ASSERT_TRUE(merged.bytes) << merged.refusal;
  EXPECT_EQ(*merged.bytes, base + a + b);
}

TEST_F(SealedMerge, ChangedOrDamagedSealedTextIsNotMerged) {
  const std::string base = Visit({"Snow all day."});
  const std::string a = Visit({" A"}), b = Visit({" B"});
  std::string changed = base + a;
  changed[seal::kStreamStartBytes + 6] ^= 1;  // a byte of the base's sealed message
  EXPECT_FALSE(MergeEntry(base, changed, base + b).bytes);
  std::string no_record = base + a;
  no_record.append("\x01\x00\x00\x00", 4);  // a length no message can have
  EXPECT_FALSE(MergeEntry(base, no_record, base + b).bytes);
  // Plain text that begins like a stream is never merged by the plain rule.
  EXPECT_FALSE(
      MergeEntry("QYS1 a plain note", "QYS1 a plain note and more", "QYS1 a plain note!").bytes);
}

TEST(DiaryMerge, FilesAreToldByTheirNames) {
  EXPECT_EQ(KindOfDiaryFile("qydates.lst"), DiaryFileKind::Index);
  EXPECT_EQ(KindOfDiaryFile("diary/QYDATES.LST"), DiaryFileKind::Index);
  EXPECT_EQ(KindOfDiaryFile("01-15-93"), DiaryFileKind::Entry);
  EXPECT_EQ(KindOfDiaryFile("diary/01-15-93"), DiaryFileKind::Entry);
  EXPECT_EQ(KindOfDiaryFile("notes.txt"), DiaryFileKind::Other);
  EXPECT_EQ(KindOfDiaryFile("01-15-1993"), DiaryFileKind::Other);
  EXPECT_EQ(KindOfDiaryFile("qydates.lst.orig"), DiaryFileKind::Other);
}

TEST(DiaryMerge, ListedDatesReadAsTheLookupReadsThem) {
  EXPECT_EQ(ListedDates("  01-15-93  \r\n\"02-01-93\"\r\n03-05-93,x\n\r\n" + kZ + "04-04-93\r\n"),
            (std::vector<std::string>{"01-15-93", "02-01-93", "03-05-93", "x", "04-04-93"}));
}

}  // namespace
}  // namespace qy
