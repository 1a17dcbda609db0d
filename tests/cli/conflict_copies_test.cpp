/*
 * Checks the merging of copies that sync tools leave beside a diary's files when two machines
 * changed the same one. One test maps copy names back to their originals. The others run
 * `MergeConflictCopies` on the directory `Folder` sets up, once for each point at which the disk
 * may stop answering, and once while another writer holds an entry. Its two callbacks report the
 * copies merged and the copies left, the latter with a reason.
 */
#include "cli/conflict_copies.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace qy::cli {
namespace {

TEST(ConflictCopies, TheNamesSyncToolsGiveCopiesLeadBackToTheirFiles) {
  const struct {
    const char* copy;
    const char* original;  // "" when it is no conflict copy
  } cases[] = {
      {"qydates.sync-conflict-20270103-101500-ABCDEFG.lst", "qydates.lst"},
      {"01-15-93.sync-conflict-20270103-101500-ABCDEFG", "01-15-93"},
      {"QYDATES (Anna's conflicted copy 2027-01-03).LST", "QYDATES.LST"},
      {"01-15-93 (conflicted copy 2027-01-03 101500)", "01-15-93"},
      {"01-15-93.sync-conflict-2027-101500-ABCDEFG", ""},
      {"01-15-93.sync-conflict-20270103-101500-", ""},
      {"01-15-93 (copy)", ""},
      {"qydates.lst", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginalOfCopy(c.copy).value_or(""), c.original) << c.copy;
  }
}

// A folder with a copy of the index and of an entry that both merge, and one that cannot.
struct Folder {
  test::TempDir dir{"qy-copies"};
  Folder() {
    dir.Put("qydates.lst", "01-15-93\r\n02-01-93\r\n");
    dir.Put("qydates.sync-conflict-20270103-101500-ABCDEFG.lst", "01-15-93\r\n03-03-93\r\n");
    dir.Put("01-15-93", "Snow all day. A on here.");
    dir.Put("01-15-93 (Anna's conflicted copy 2027-01-03)", "Snow all day. B on there.");
    // These two differ from their first letter, so they cannot be merged and both must outlast
    // each run.
    dir.Put("02-01-93", "Mine.");
    dir.Put("02-01-93.sync-conflict-20270103-101500-ABCDEFG", "Yours.");
  }
};

const char kIndexMerged[] = "01-15-93\r\n02-01-93\r\n03-03-93\r\n";
// The shared start "Snow all day. " is kept once, then comes the rest of the file, then the rest
// of the copy.
const char kEntryMerged[] = "Snow all day. A on here.B on there.";

TEST(ConflictCopies, ACutOffAtAnyCallLosesNothingAndTheNextRunFinishes) {
  // Stays 0 until a run reports both merges despite its cut; that run is still checked below, and
  // then the loop ends. The number of calls a merge takes is thus not written down here.
  int finished_at = 0;
  for (int cut = 1; cut < 200 && finished_at == 0; ++cut) {
    Folder folder;
    PosixFileSystem disk(folder.dir.path());
    FaultyFileSystem fs(disk);
    fs.FailCall(cut, EIO, true);  // from this call on nothing reaches the disk: the end
    std::vector<std::string> merged;
    MergeConflictCopies(
        fs, [&](const std::string& copy, const std::string&) { merged.push_back(copy); },
        [](const std::string&, const std::string&) {});
    if (merged.size() == 2) finished_at = cut;

    const struct {
      const char* file;
      const char* copy;
      const char* before;
      const char* after;
    } pairs[] = {
        {"qydates.lst", "qydates.sync-conflict-20270103-101500-ABCDEFG.lst",
         "01-15-93\r\n02-01-93\r\n", kIndexMerged},
        {"01-15-93", "01-15-93 (Anna's conflicted copy 2027-01-03)", "Snow all day. A on here.",
         kEntryMerged},
    };
    for (const auto& pair : pairs) {
      // A missing file reads as "(gone)", which equals neither accepted text and so fails the
      // check.
      const std::string file = folder.dir.Get(pair.file).value_or("(gone)");
      const bool copy_left = folder.dir.Get(pair.copy).has_value();
      // The file holds its own text or the whole merge; the copy goes only once the
      // merge is there.
      EXPECT_TRUE(file == pair.before || file == pair.after)
          << "cut at call " << cut << ": " << file;
      if (!copy_left) {
        EXPECT_EQ(file, pair.after) << "cut at call " << cut;
      }
    }
    // The second run starts from whatever the cut left. Where the merge was already written but
    // the copy remained, it must not add the copy's text again.
    fs.Heal();
    MergeConflictCopies(
        fs, [](const std::string&, const std::string&) {},
        [](const std::string&, const std::string&) {});
    EXPECT_EQ(folder.dir.Get("qydates.lst"), kIndexMerged) << "cut at call " << cut;
    EXPECT_EQ(folder.dir.Get("01-15-93"), kEntryMerged) << "cut at call " << cut;
    // The exact list also catches any extra file a cut run left behind.
    EXPECT_EQ(
        folder.dir.Names(),
        (std::vector<std::string>{"01-15-93", "02-01-93",
                                  "02-01-93.sync-conflict-20270103-101500-ABCDEFG", "qydates.lst"}))
        << "cut at call " << cut;
    EXPECT_EQ(folder.dir.Get("02-01-93"), "Mine.");
    // 02-01-93 is not merged, so its mode shows what the rewritten entry should still have.
    EXPECT_EQ(folder.dir.Mode("01-15-93"), folder.dir.Mode("02-01-93"));
  }
  // Also fails when no run finished, since `finished_at` is then 0.
  EXPECT_GT(finished_at, 10) << "the run should take a number of calls to cut";
}

TEST(ConflictCopies, ACopyOfADateAnotherDiaryIsWritingIsLeftForLater) {
  Folder folder;
  PosixFileSystem disk(folder.dir.path());
  // A second file system on the same directory plays the other diary; its lock is held until the
  // merge has returned.
  PosixFileSystem writer(folder.dir.path());
  OpenedFile held;
  ASSERT_EQ(writer.Open("01-15-93", FileAccess::ReadWrite, false, held), 0);
  ASSERT_EQ(writer.Lock(held.handle), 0);
  std::vector<std::string> left;
  EXPECT_FALSE(MergeConflictCopies(
      disk, [](const std::string&, const std::string&) {},
      [&](const std::string& copy, const std::string& why) { left.push_back(copy + ": " + why); }));
  writer.Close(held.handle);
  EXPECT_EQ(left, (std::vector<std::string>{
                      "01-15-93 (Anna's conflicted copy 2027-01-03): a diary is writing this date "
                      "now; try again later",
                      "02-01-93.sync-conflict-20270103-101500-ABCDEFG: the two copies share no "
                      "text at their start"}));
  EXPECT_EQ(folder.dir.Get("01-15-93"), "Snow all day. A on here.");
  // The held entry keeps back its own copy only: the index is merged in the same run.
  EXPECT_EQ(folder.dir.Get("qydates.lst"), kIndexMerged);
}

}  // namespace
}  // namespace qy::cli
