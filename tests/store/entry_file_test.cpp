// Entry files: which mode the writer opens them in (never one that empties stored
// text), visits joining, and the reader's replay.
#include <cerrno>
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

TEST_F(EntryFile, AnEntryHeldByAnotherDiaryIsRefusedForWriting) {
  PosixFileSystem other_fs(dir.path());
  Files other(other_fs);
  OpenEntryForWriting(files, "01-15-93", DateLookup::New);
  files.WriteText(kDiaryChannel, "mine", Ending::Stay);
  EXPECT_EQ(FailureOf([&] { OpenEntryForWriting(other, "01-15-93", DateLookup::Listed); }),
            "Permission denied");
  OpenEntryForReading(other, "01-15-93");  // reading is not refused
  other.CloseFile(kDiaryChannel);
  files.CloseFile(kDiaryChannel);
  EXPECT_EQ(dir.Get("01-15-93"), "mine");
}

}  // namespace
}  // namespace qy::test
