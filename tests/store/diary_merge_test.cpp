#include "store/diary_merge.h"

#include <gtest/gtest.h>

#include <string>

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

  const std::string a = "01-15-93\r\n", b = "02-01-93\r\n", c = "03-05-93\r\n";
  EXPECT_EQ(MergeIndexCopies(a + b, a + c).bytes, a + b + c);
  EXPECT_EQ(MergeIndexCopies(a + b, a).bytes, a + b);
  EXPECT_EQ(MergeIndexCopies(a, a + b).bytes, a + b);
  // 02-01-93 and 02-11-93 share their first four bytes: the line counts whole.
  EXPECT_EQ(MergeIndexCopies(a + b, a + "02-11-93\r\n").bytes, a + b + "02-11-93\r\n");
  EXPECT_EQ(MergeIndexCopies(a + kZ, a + b).bytes, a + b + kZ);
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
