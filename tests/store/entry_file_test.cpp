// Entry files: which mode the writer opens them in (never one that empties stored
// text), visits joining, and the reader's replay.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "store/entry_file.h"
#include "support/files_fixture.h"

namespace qy::test {
namespace {

using EntryFile = FilesTest;

TEST_F(EntryFile, TheWriterNeverEmptiesAnEntryFileThatIsThere) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files_before;
    std::string date;
    DateLookup lookup;
    FsCall failing;  // a call that fails with EIO, or Open for none (Open is not failed)
    FileMode mode;
    std::string file_name;
    std::string after;  // once "cd" is written
  };
  const std::vector<Case> cases = {
      {"a new date",
       {},
       "01-15-93",
       DateLookup::New,
       FsCall::Open,
       FileMode::Output,
       "01-15-93",
       "cd"},
      {"a new date whose file exists",
       {{"01-15-93", "ab"}},
       "01-15-93",
       DateLookup::New,
       FsCall::Open,
       FileMode::Append,
       "01-15-93",
       "abcd"},
      {"a new date whose file exists in other letters",
       {{"AB-CD-EF", "ab"}},
       "ab-cd-ef",
       DateLookup::New,
       FsCall::Open,
       FileMode::Append,
       "AB-CD-EF",
       "abcd"},
      {"a listed date",
       {{"01-15-93", "ab"}},
       "01-15-93",
       DateLookup::Listed,
       FsCall::Open,
       FileMode::Append,
       "01-15-93",
       "abcd"},
      {"a listed date whose file is missing",
       {},
       "01-15-93",
       DateLookup::Listed,
       FsCall::Open,
       FileMode::Append,
       "01-15-93",
       "cd"},
      {"a new date when it cannot be told whether the file is there",
       {{"01-15-93", "ab"}},
       "01-15-93",
       DateLookup::New,
       FsCall::Exists,
       FileMode::Append,
       "01-15-93",
       "abcd"},
      {"a final end mark is written over",
       {{"01-15-93", "ab\x1a"}},
       "01-15-93",
       DateLookup::Listed,
       FsCall::Open,
       FileMode::Append,
       "01-15-93",
       "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : dir.Names()) std::filesystem::remove(dir.PathOf(name));
    for (const auto& [name, content] : c.files_before) dir.Put(name, content);
    if (c.failing != FsCall::Open) faulty.FailEvery(c.failing, EIO);
    EXPECT_EQ(OpenEntryForWriting(files, c.date, c.lookup), c.mode);
    faulty.Heal();
    files.WriteText(kDiaryChannel, "cd", Ending::Stay);
    files.CloseFile(kDiaryChannel);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{c.file_name});
    EXPECT_EQ(dir.Get(c.file_name), c.after);
  }
}

TEST_F(EntryFile, VisitsJoinWithNothingBetweenThem) {
  OpenEntryForWriting(files, "01-15-93", DateLookup::New);
  files.CloseFile(kDiaryChannel);  // Esc at once
  // Opening alone creates the entry, so a visit without typing leaves an empty file.
  EXPECT_EQ(dir.Get("01-15-93"), "");
  for (const char* visit : {"ab", "cd"}) {
    OpenEntryForWriting(files, "01-15-93", DateLookup::Listed);
    files.WriteText(kDiaryChannel, visit, Ending::Stay);
    files.CloseFile(kDiaryChannel);
  }
  EXPECT_EQ(dir.Get("01-15-93"), "abcd");
}

TEST_F(EntryFile, TheReplayDeliversEveryByteUpToTheFirstEndMark) {
  std::string stored;
  for (int i = 0; i < 1000; ++i)
    stored.push_back(static_cast<char>(i % 26 == 25 ? 29 : 'a' + i % 26));
  stored += std::string("\0;", 2);  // an extended key: F1
  dir.Put("01-15-93", stored +
                          "\x1a"
                          "hidden");
  OpenEntryForReading(files, "01-15-93");
  std::string replayed;
  while (!files.AtEnd(kDiaryChannel)) replayed += files.ReadByte(kDiaryChannel);
  files.CloseFile(kDiaryChannel);
  EXPECT_EQ(replayed, stored);
  EXPECT_EQ(FailureOf([&] { OpenEntryForReading(files, "02-01-93"); }), "File not found");
}

// What the reader shows of an entry file: its bytes up to the first end mark.
std::string Replayed(Files& files, const std::string& date) {
  OpenEntryForReading(files, date);
  std::string replayed;
  while (!files.AtEnd(kDiaryChannel)) replayed += files.ReadByte(kDiaryChannel);
  files.CloseFile(kDiaryChannel);
  return replayed;
}

// An old diary stored a typed Ctrl-Z as byte 26, which ends what the reader shows. A
// visit that adds to such an entry writes over no byte and leaves no text unseen: each
// 26 inside the entry becomes 16 first, and only 26s that close the file are replaced.
TEST_F(EntryFile, AVisitKeepsTheTextBehindAnOldCtrlZAndIsShownAfterIt) {
  const std::string far_behind = "A\x1a" + std::string(200, 'b');
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // once "XY" is typed
  };
  const std::vector<Case> cases = {
      {"a 26 among the last 128 bytes",
       "abc\x1a"
       "defgh",
       "abc\x10"
       "defghXY"},
      {"a 26 farther back", far_behind, "A\x10" + std::string(200, 'b') + "XY"},
      {"several, and one closing the file",
       "\x1a"
       "a\x1a\x1a"
       "b\x1a",
       "\x10"
       "a\x10\x10"
       "bXY"},
      {"a closing 26 is replaced", "ab\x1a", "abXY"},
      {"a closing run of them", "ab\x1a\x1a\x1a", "abXY\x1a"},
      {"only 26s", "\x1a\x1a", "XY"},
      {"none", "ab", "abXY"},
      {"an empty file", "", "XY"},
      {"a 26 in each block of a large entry",
       std::string(70000, 'a') + "\x1a" + std::string(70000, 'b') + "\x1a" + "c",
       std::string(70000, 'a') + "\x10" + std::string(70000, 'b') + "\x10" + "cXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Put("01-15-93", c.before);
    OpenEntryForWriting(files, "01-15-93", DateLookup::Listed);
    files.WriteText(kDiaryChannel, "XY", Ending::Stay);
    files.CloseFile(kDiaryChannel);
    EXPECT_EQ(dir.Get("01-15-93"), c.after);
    const std::string shown = Replayed(files, "01-15-93");
    EXPECT_TRUE(shown.ends_with("XY")) << testing::PrintToString(shown);
  }
}

// A visit that types nothing changes nothing, and a failing disk loses nothing: the
// marks are kept again, and the typed bytes land, when Esc tries again.
TEST_F(EntryFile, InnerEndMarksChangeOnlyWithTheFirstBytesWrittenOut) {
  const std::string before =
      "abc\x1a"
      "def";
  dir.Put("01-15-93", before);
  OpenEntryForWriting(files, "01-15-93", DateLookup::Listed);
  files.CloseFile(kDiaryChannel);
  EXPECT_EQ(dir.Get("01-15-93"), before);

  OpenEntryForWriting(files, "01-15-93", DateLookup::Listed);
  files.WriteText(kDiaryChannel, "XY", Ending::Stay);
  faulty.FailCallOf(FsCall::Write, 1, EIO);
  EXPECT_EQ(FailureOf([&] { files.CloseFile(kDiaryChannel); }), "Path/File access error");
  EXPECT_EQ(dir.Get("01-15-93"), before);
  files.CloseFile(kDiaryChannel);
  EXPECT_EQ(dir.Get("01-15-93"),
            "abc\x10"
            "defXY");

  // The entry cannot be read through to its end: the open fails and holds nothing.
  faulty.FailCallOf(FsCall::Read, 1, EIO);
  EXPECT_EQ(FailureOf([&] { OpenEntryForWriting(files, "01-15-93", DateLookup::Listed); }),
            "Path/File access error");
  EXPECT_FALSE(files.IsOpen(kDiaryChannel));
}

// The new-date path whose entry cannot be made (a folder has its name) takes the index
// back as it was: one it made is removed, so the listing still says no date is on file.
TEST_F(EntryFile, AFirstEntryThatCannotBeMadeLeavesNoIndexBehind) {
  std::filesystem::create_directory(dir.PathOf("01-15-93"));
  for (const std::optional<std::string>& index : {std::optional<std::string>(), {""}, {"x\r\n"}}) {
    SCOPED_TRACE(testing::PrintToString(index));
    if (index) dir.Put(kDateIndexName, *index);
    EXPECT_EQ(FailureOf([&] { AppendDateAndOpenEntry(files, "01-15-93"); }),
              "Path/File access error");
    EXPECT_EQ(dir.Get(kDateIndexName), index);
    EXPECT_FALSE(files.IsOpen(kDiaryChannel));
  }
}

TEST_F(EntryFile, AnEntryHeldByAnotherDiaryIsRefusedForWriting) {
  PosixFileSystem other_fs(dir.path());
  Files other(other_fs);
  // Stays open until the end of the test, which is what makes the other diary's attempt to write
  // fail.
  OpenEntryForWriting(files, "01-15-93", DateLookup::New);
  files.WriteText(kDiaryChannel, "mine", Ending::Stay);
  EXPECT_EQ(FailureOf([&] { OpenEntryForWriting(other, "01-15-93", DateLookup::Listed); }),
            "Permission denied");
  OpenEntryForReading(other, "01-15-93");  // reading is not refused
  other.CloseFile(kDiaryChannel);
  files.CloseFile(kDiaryChannel);
  // Neither the refused open nor the other diary's reading changed what the holder wrote.
  EXPECT_EQ(dir.Get("01-15-93"), "mine");
}

}  // namespace
}  // namespace qy::test
