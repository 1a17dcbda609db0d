// When the disk does not take a block: the bytes stay in the channel, a retry goes on
// from the first byte not taken, nothing is written twice, and an append can be taken
// back whole.
#include <cerrno>
#include <string>

#include "support/files_fixture.h"

namespace qy::test {
namespace {

using WriteFailure = FilesTest;

// Cycles through a to z, so byte i is 'a' + i % 26. Neighbouring bytes differ, and a retry that
// resumed a few bytes too early or too late would show up in the file's content.
std::string Typed(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

TEST_F(WriteFailure, AFullDiskKeepsTheBytesAndARetryWritesEachOnce) {
  const std::string typed = Typed(1000);
  faulty.SetRoom(700);
  files.OpenFile(FileMode::Output, 1, "01-15-93");
  for (size_t i = 0; i < 600; ++i) files.WriteText(1, typed.substr(i, 1), Ending::Stay);
  for (size_t i = 600; i < typed.size(); ++i) files.WriteText(1, typed.substr(i, 1), Ending::Stay);
  EXPECT_EQ(FailureOf([&] { files.CloseFile(1); }), "Disk full");
  // 512 went out with the 513th byte; of the last 488, 188 fitted.
  ASSERT_TRUE(files.IsOpen(1));
  EXPECT_TRUE(files.Stalled(1));
  // Of 1000 bytes, 512 + 188 = 700 reached the disk, which leaves 300.
  EXPECT_EQ(files.Unwritten(1), 300u);
  EXPECT_EQ(dir.Get("01-15-93"), typed.substr(0, 700));

  // Stalled, the channel collects without trying the disk at every byte.
  const int writes = faulty.Calls(FsCall::Write);
  files.WriteText(1, "MORE", Ending::Stay);
  EXPECT_EQ(faulty.Calls(FsCall::Write), writes);
  EXPECT_EQ(files.Unwritten(1), 304u);

  faulty.Heal();  // room is made
  // Closing is itself the retry: it writes the 304 bytes still held, and only then lets the
  // channel go.
  files.CloseFile(1);
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_EQ(dir.Get("01-15-93"), typed + "MORE");
}

TEST_F(WriteFailure, TheByteThatFindsTheDiskFullIsKeptToo) {
  files.OpenFile(FileMode::Output, 1, "f");
  // Exactly fills the 512-byte buffer without writing it; the next byte forces the write, so the
  // failure can be set up in between.
  files.WriteText(1, std::string(512, 'x'), Ending::Stay);
  faulty.FailEvery(FsCall::Write, ENOSPC);
  EXPECT_EQ(FailureOf([&] { files.WriteText(1, "y", Ending::Stay); }), "Disk full");
  EXPECT_EQ(files.Unwritten(1), 513u);
  faulty.Heal();
  files.Flush(1);
  EXPECT_EQ(files.Unwritten(1), 0u);
  EXPECT_FALSE(files.Stalled(1));
  EXPECT_EQ(dir.Get("f"), std::string(512, 'x') + "y");
  files.CloseFile(1);
}

TEST_F(WriteFailure, ShortWritesGoOnFromTheFirstByteNotTaken) {
  const std::string typed = Typed(1000);
  // At 97 bytes a call, 1000 bytes need at least 11 calls, so the writer has to loop on the
  // remainder.
  faulty.LimitWrites(97);
  files.OpenFile(FileMode::Append, 1, "f");
  files.WriteText(1, typed, Ending::Stay);
  files.CloseFile(1);
  EXPECT_EQ(dir.Get("f"), typed);
  // Bytes rewritten at the same place would leave the content right; the count shows that none
  // went out twice.
  EXPECT_EQ(faulty.BytesWritten(), 1000);
}

TEST_F(WriteFailure, AnErrorAfterAShortWriteKeepsOnlyWhatWasNotTaken) {
  dir.Put("f", "old:");
  faulty.LimitWrites(5);
  // The first call takes "01234" and the second fails, so "56789" stays in the channel.
  faulty.FailCallOf(FsCall::Write, 2, EIO);
  files.OpenFile(FileMode::Append, 1, "f");
  files.WriteText(1, "0123456789", Ending::Stay);
  EXPECT_EQ(FailureOf([&] { files.CloseFile(1); }), "Path/File access error");
  EXPECT_EQ(dir.Get("f"), "old:01234");
  EXPECT_EQ(files.Unwritten(1), 5u);
  // The unwritten bytes can be taken for a rescue copy, and the channel let go.
  EXPECT_EQ(files.TakeUnwritten(1), "56789");
  EXPECT_EQ(files.Unwritten(1), 0u);
  // With nothing left to write, the close succeeds although the earlier one failed.
  files.CloseFile(1);
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_EQ(dir.Get("f"), "old:01234");
}

TEST_F(WriteFailure, CloseAllTriesEveryChannelAndKeepsTheOneThatFailed) {
  files.OpenFile(FileMode::Output, 1, "a");
  files.WriteText(1, "first", Ending::Stay);
  files.OpenFile(FileMode::Output, 2, "b");
  files.WriteText(2, "second", Ending::Stay);
  // Both texts are still buffered, so the first write comes from CloseAll, for channel 1. Only
  // that call fails, which is why the second CloseAll works without Heal().
  faulty.FailCallOf(FsCall::Write, 1, ENOSPC);
  EXPECT_EQ(FailureOf([&] { files.CloseAll(); }), "Disk full");
  EXPECT_TRUE(files.IsOpen(1));
  EXPECT_FALSE(files.IsOpen(2));
  EXPECT_EQ(dir.Get("b"), "second");
  files.CloseAll();
  EXPECT_EQ(dir.Get("a"), "first");
}

TEST_F(WriteFailure, DiscardLetsAChannelGoWithoutWriting) {
  dir.Put("f", "kept");
  files.OpenFile(FileMode::Output, 1, "f");
  files.WriteText(1, "dropped", Ending::Stay);
  files.Discard(1);
  EXPECT_FALSE(files.IsOpen(1));
  // Opening for output has not emptied the file: the old content survives until something is
  // written.
  EXPECT_EQ(dir.Get("f"), "kept");
}

TEST_F(WriteFailure, RevertPutsTheFileBackAsItWasOpened) {
  struct Case {
    const char* name;
    std::string before;
    bool keep_text_behind_mark;
  };
  // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
  // and 'a' and 'b' are hex digits.
  const std::vector<Case> cases = {
      {"plain", "01-15-93\r\n", false},
      {"a final end mark replaced", "01-15-93\r\n\x1a", false},
      {"end marks with text behind",
       "01-15-93\r\n\x1a"
       "ab\x1a\x1a",
       true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Put("qydates.lst", c.before);
    faulty.LimitWrites(4);  // part of the line reaches the file
    faulty.FailCallOf(FsCall::Write, 2, ENOSPC);
    files.OpenFile(FileMode::Append, 1, "qydates.lst");
    if (c.keep_text_behind_mark) files.KeepTextBehindEndMark(1);
    files.WriteText(1, "02-01-93", Ending::NewLine);
    EXPECT_EQ(FailureOf([&] { files.CloseFile(1); }), "Disk full");
    // Proves the failed append did alter the file; otherwise the comparison after Revert would
    // pass without anything being restored.
    EXPECT_NE(dir.Get("qydates.lst"), c.before);
    faulty.Heal();
    files.Revert(1);
    EXPECT_FALSE(files.IsOpen(1));
    EXPECT_EQ(dir.Get("qydates.lst"), c.before);
  }
}

}  // namespace
}  // namespace qy::test
