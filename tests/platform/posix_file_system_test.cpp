// The real file system's guard against symbolic links out of the data directory, with
// openat2 and with the fallback used where the kernel lacks it.
#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "console/files.h"
#include "store/date_index.h"
#include "support/files_fixture.h"

namespace qy::test {
namespace {

std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Text();
  }
  return "";
}

class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  Beneath() {
    std::filesystem::create_directory(data_);
    std::filesystem::create_directory(outside_);
    std::filesystem::create_directory(data_ + "/sub");
    posix_.ForceNoOpenat2(GetParam());
  }
  void Link(const std::string& name, const std::string& target) const {
    ASSERT_EQ(symlink(target.c_str(), (data_ + "/" + name).c_str()), 0) << name;
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Put(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Writes `text` behind whatever the file holds, as the writer does.
  void Append(const std::string& name, const std::string& text) {
    files_.OpenFile(FileMode::Append, 1, name);
    files_.WriteText(1, text, Ending::Stay);
    files_.CloseFile(1);
  }

  TempDir root_;
  std::string data_ = root_.path() + "/d";
  std::string outside_ = root_.path() + "/o";
  PosixFileSystem posix_{data_};
  Files files_{posix_};
};

TEST_P(Beneath, LinksLeadingOutOfTheDirectoryAreRefusedForEveryOpen) {
  Put(outside_ + "/t", "outside");
  Link("01-01-93", "../o/t");
  Link("01-02-93", outside_ + "/t");  // absolute
  Link("01-03-93", "sub/../../o/t");
  Link("01-04-93", "01-01-93");  // a link inside, to a link out
  Link(kDateIndexName, "../o/t");
  for (const char* name : {"01-01-93", "01-02-93", "01-03-93", "01-04-93"}) {
    SCOPED_TRACE(name);
    for (FileMode mode : {FileMode::Input, FileMode::Output, FileMode::Append}) {
      EXPECT_EQ(FailureOf([&] { files_.OpenFile(mode, 1, name); }), "Path/File access error");
      EXPECT_FALSE(files_.IsOpen(1));
    }
  }
  EXPECT_EQ(FailureOf([&] { AppendDate(files_, "01-05-93"); }), "Path/File access error");
  EXPECT_EQ(Read(outside_ + "/t"), "outside");
  EXPECT_EQ(std::filesystem::directory_iterator(outside_)->path().filename(), "t");
}

TEST_P(Beneath, LinksThatStayInsideWork) {
  Put(data_ + "/kept", "old ");
  Link("02-01-93", "kept");
  Link("02-02-93", "02-01-93");  // a chain of links
  Append("02-01-93", "one ");
  Append("02-02-93", "two");
  EXPECT_EQ(Read(data_ + "/kept"), "old one two");
  EXPECT_TRUE(std::filesystem::is_symlink(data_ + "/02-01-93"));

  // Through a subdirectory: openat2 follows it; the fallback only follows links to a
  // plain name beside them, so it refuses this one rather than resolve paths itself.
  Put(data_ + "/sub/deep", "deep ");
  Link("02-03-93", "sub/deep");
  if (GetParam()) {
    EXPECT_EQ(FailureOf([&] { Append("02-03-93", "x"); }), "Path/File access error");
    EXPECT_EQ(Read(data_ + "/sub/deep"), "deep ");
  } else {
    Append("02-03-93", "x");
    EXPECT_EQ(Read(data_ + "/sub/deep"), "deep x");
  }
}

// Taking back a file it made removes it only while its name still leads to it; a second
// diary that opened it meanwhile cannot hold it once it is gone.
TEST_P(Beneath, RemoveTakesBackOnlyTheFileTheHandleHolds) {
  OpenedFile made, other;
  ASSERT_EQ(posix_.Open("made", FileAccess::ReadWrite, true, made), 0);
  ASSERT_TRUE(made.created);
  ASSERT_EQ(posix_.Open("made", FileAccess::ReadWrite, false, other), 0);
  ASSERT_EQ(posix_.Lock(made.handle), 0);
  EXPECT_EQ(posix_.Remove(made.handle), 0);
  EXPECT_FALSE(std::filesystem::exists(data_ + "/made"));
  posix_.Close(made.handle);
  EXPECT_EQ(posix_.Lock(other.handle), EWOULDBLOCK);
  posix_.Close(other.handle);

  // The name leads to another file by now: that one stays.
  ASSERT_EQ(posix_.Open("again", FileAccess::ReadWrite, true, made), 0);
  std::filesystem::remove(data_ + "/again");
  Put(data_ + "/again", "someone else's");
  EXPECT_EQ(posix_.Remove(made.handle), 0);
  posix_.Close(made.handle);
  EXPECT_EQ(Read(data_ + "/again"), "someone else's");
}

INSTANTIATE_TEST_SUITE_P(Opens, Beneath, ::testing::Values(false, true),
                         [](const auto& param_info) {
                           return param_info.param ? "Fallback" : "Openat2";
                         });

}  // namespace
}  // namespace qy::test
