// The sealed file system under the file layer: each write-out of the layer becomes one
// message of the visit's stream, the text reads back through it, a torn last record is
// cut off before a visit appends, and every other file passes through in the clear.
#include "seal/sealed_file_system.h"

#include <gtest/gtest.h>

#include <string>

#include "console/files.h"
#include "seal/key_file.h"
#include "seal/sealed_rescue.h"
#include "support/faulty_file_system.h"

namespace qy::seal {
namespace {

constexpr const char* kDate = "01-15-93";

Secret CountingKey() {
  Secret key(kDataKeyBytes);
  for (size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<unsigned char>(i);
  return key;
}

struct Unsealed {
  std::string text;
  EntryEnd end = EntryEnd::Whole;
  int64_t messages = 0;
};

Unsealed Unseal(const Secret& key, std::string_view file) {
  Unsealed opened;
  EntryUnsealer unsealer(key, kDate, [&](std::string_view text) { opened.text.append(text); });
  unsealer.Feed(file);
  opened.end = unsealer.Finish();
  opened.messages = unsealer.Messages();
  return opened;
}

class SealedFileSystemTest : public ::testing::Test {
 protected:
  SealedFileSystemTest() { StartSodium(); }

  std::string& File(const std::string& name) { return real.Files()[name]; }

  // The text the sealed file system serves for `name`.
  std::string TextOf(const std::string& name) {
    OpenedFile opened;
    EXPECT_EQ(sealed.Open(name, FileAccess::Read, false, opened), 0);
    int64_t size = -1;
    EXPECT_EQ(sealed.Size(opened.handle, size), 0);
    std::string text(static_cast<size_t>(size), '\0');
    size_t got = 0;
    EXPECT_EQ(sealed.Read(opened.handle, 0, text.data(), text.size(), got), 0);
    text.resize(got);
    sealed.Close(opened.handle);
    return text;
  }

  // A visit of the file layer: appends each of `write_outs`, flushed on its own.
  void Visit(const std::vector<std::string>& write_outs) {
    Files files(sealed);
    files.OpenFile(FileMode::Append, 1, kDate);
    files.ShowTextBehindEndMarks(1, 0x1d);
    for (const std::string& bytes : write_outs) {
      files.WriteText(1, bytes, Ending::Stay);
      files.Flush(1);
    }
    files.CloseFile(1);
  }

  Secret key = CountingKey();
  FaultyFileSystem real;
  SealedFileSystem sealed{real, key};
};

TEST_F(SealedFileSystemTest, EachWriteOutIsOneMessageAndReadsBack) {
  Visit({"Dear diary,", "\r\nrain again"});
  Unsealed opened = Unseal(key, File(kDate));
  EXPECT_EQ(opened.text, "Dear diary,\r\nrain again");
  EXPECT_EQ(opened.end, EntryEnd::Whole);
  EXPECT_EQ(opened.messages, 3);  // two write-outs and the empty last one
  // A second visit appends a stream of its own behind the first.
  Visit({" and sun"});
  opened = Unseal(key, File(kDate));
  EXPECT_EQ(opened.text, "Dear diary,\r\nrain again and sun");
  EXPECT_EQ(opened.end, EntryEnd::Whole);
  EXPECT_EQ(opened.messages, 5);
  EXPECT_EQ(TextOf(kDate), "Dear diary,\r\nrain again and sun");
  EXPECT_EQ(File(kDate).find("rain"), std::string::npos);
  // A visit that writes nothing adds nothing.
  const std::string before = File(kDate);
  Visit({});
  EXPECT_EQ(File(kDate), before);
}

TEST_F(SealedFileSystemTest, ATornRecordIsCutOffOnlyWhenAVisitAppends) {
  Visit({"kept"});
  const std::string whole = File(kDate);
  File(kDate) += std::string("\x30\0\0\0torn", 8);
  EXPECT_EQ(TextOf(kDate), "kept");
  EXPECT_EQ(File(kDate).size(), whole.size() + 8);  // reading leaves it
  Visit({" more"});
  EXPECT_EQ(File(kDate).substr(0, whole.size()), whole);
  const Unsealed opened = Unseal(key, File(kDate));
  EXPECT_EQ(opened.text, "kept more");
  EXPECT_EQ(opened.end, EntryEnd::Whole);
}

// An entry converted from an older diary may hold end marks: the file layer keeps the
// inner ones and writes over the closing run, so the entry is rewritten whole once,
// and the visit goes on appending to the new file.
TEST_F(SealedFileSystemTest, WritesInsideTheTextRewriteTheEntryWhole) {
  EntrySealer old(key, kDate);
  old.Seal(std::string("Old\x1atext\x1a\x1a", 10), true, File(kDate));
  Visit({" new", " words"});
  Unsealed opened = Unseal(key, File(kDate));
  EXPECT_EQ(opened.text, "Old\x1dtext new words");
  EXPECT_EQ(opened.end, EntryEnd::Whole);
  Visit({" again"});
  EXPECT_EQ(Unseal(key, File(kDate)).text, "Old\x1dtext new words again");
  EXPECT_EQ(TextOf(kDate), "Old\x1dtext new words again");
}

TEST_F(SealedFileSystemTest, ADamagedEntryShowsItsTextUpToTheDamageAndTakesNoWrites) {
  Visit({"first"});
  const size_t first = File(kDate).size();
  Visit({"second"});
  File(kDate)[first + kStreamStartBytes + 6] ^= 1;  // inside the second stream's message
  OpenedFile opened;
  ASSERT_EQ(sealed.Open(kDate, FileAccess::Read, false, opened), 0);
  EXPECT_TRUE(sealed.Damaged(opened.handle));
  sealed.Close(opened.handle);
  EXPECT_TRUE(sealed.DamagedEntry(kDate));
  EXPECT_FALSE(sealed.DamagedEntry("01-16-93"));
  EXPECT_EQ(TextOf(kDate), "first");
  const std::string before = File(kDate);
  EXPECT_EQ(sealed.Open(kDate, FileAccess::ReadWrite, true, opened), EIO);
  EXPECT_EQ(File(kDate), before);
}

TEST_F(SealedFileSystemTest, NoGapsAndNoShortening) {
  Visit({"abc"});
  OpenedFile opened;
  ASSERT_EQ(sealed.Open(kDate, FileAccess::ReadWrite, true, opened), 0);
  size_t taken = 0;
  EXPECT_EQ(sealed.Write(opened.handle, 4, "x", 1, taken), EINVAL);
  EXPECT_EQ(sealed.Write(opened.handle, 1, "x", 1, taken), 0);
  EXPECT_EQ(sealed.Truncate(opened.handle, 3), 0);
  EXPECT_EQ(sealed.Truncate(opened.handle, 0), EINVAL);
  EXPECT_EQ(sealed.ReplaceContent(opened.handle, "x"), EINVAL);
  EXPECT_EQ(sealed.Write(opened.handle, 3, "d", 1, taken), 0);
  EXPECT_EQ(taken, 1u);
  int64_t size = 0;
  EXPECT_EQ(sealed.Size(opened.handle, size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(sealed.Close(opened.handle), 0);
  EXPECT_EQ(Unseal(key, File(kDate)).text, "axcd");
}

TEST_F(SealedFileSystemTest, AWriteThatFailsHalfWayLeavesTheFileOpening) {
  OpenedFile opened;
  ASSERT_EQ(sealed.Open(kDate, FileAccess::ReadWrite, true, opened), 0);
  size_t taken = 0;
  ASSERT_EQ(sealed.Write(opened.handle, 0, "one", 3, taken), 0);
  real.LimitWrites(5);
  real.FailCallOf(FsCall::Write, 2, ENOSPC);  // the second piece of the next record
  EXPECT_EQ(sealed.Write(opened.handle, 3, "two", 3, taken), ENOSPC);
  EXPECT_EQ(taken, 0u);
  real.Heal();
  ASSERT_EQ(sealed.Write(opened.handle, 3, "three", 5, taken), 0);
  EXPECT_EQ(sealed.Close(opened.handle), 0);
  const Unsealed unsealed = Unseal(key, File(kDate));
  EXPECT_EQ(unsealed.text, "onethree");
  EXPECT_EQ(unsealed.end, EntryEnd::Whole);
}

TEST_F(SealedFileSystemTest, OtherFilesPassThroughInTheClear) {
  Files files(sealed);
  files.OpenFile(FileMode::Append, 2, "qydates.lst");
  files.WriteText(2, "01-15-93", Ending::NewLine);
  files.CloseFile(2);
  EXPECT_EQ(File("qydates.lst"), "01-15-93\r\n");
  EXPECT_TRUE(IsEntryName("12-31-99"));
  EXPECT_FALSE(IsEntryName("qydates.lst"));
  EXPECT_FALSE(IsEntryName("12-31-1999"));
}

// Typed bytes the entry would not take reach the rescue file only sealed, as one more
// visit of the entry.
TEST_F(SealedFileSystemTest, RescuedBytesAreSealedForTheirEntry) {
  struct Kept : Rescue {
    std::string bytes;
    RescueOutcome Save(std::string_view, std::string_view given) override {
      bytes = given;
      return {true, "/kept", ""};
    }
  } kept;
  SealedRescue rescue(kept, key);
  const std::string typed = "the secret words" + std::string(70000, 'x');
  EXPECT_TRUE(rescue.Save(kDate, typed).saved);
  EXPECT_EQ(kept.bytes.find("secret"), std::string::npos);
  const Unsealed opened = Unseal(key, kept.bytes);
  EXPECT_EQ(opened.text, typed);
  EXPECT_EQ(opened.end, EntryEnd::Whole);
}

}  // namespace
}  // namespace qy::seal
