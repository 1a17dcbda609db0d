// Names found through KnownNames (one reading of the directory for a whole run) are the
// names the real file system finds one at a time, case rule and all.
#include "console/known_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace qy::test {
namespace {

// What opening `name` for reading gives: the file's bytes, or the errno.
std::string Opened(FileSystem& fs, const std::string& name) {
  OpenedFile opened;
  if (const int error = fs.Open(name, FileAccess::Read, false, opened))
    return "errno " + std::to_string(error);
  char bytes[64];
  size_t got = 0;
  fs.Read(opened.handle, 0, bytes, sizeof bytes, got);
  fs.Close(opened.handle);
  return std::string(bytes, got);
}

TEST(KnownNames, FindsWhatTheFileSystemFindsWithOneReadingOfTheDirectory) {
  TempDir dir;
  const auto put = [&](const std::string& disk_name) {
    std::ofstream(dir.path() + "/" + disk_name, std::ios::binary) << disk_name;
  };
  for (const char* name : {"qydates.lst", "AB-CD", "Ab-cd", "aB-CD", "exact", "EXACT", "Mixed"})
    put(name);
  // Bytes 128 to 255 stand on disk as UTF-8; only a to z fold around them.
  put(PosixFileSystem::DiskName("\x82t\x82"));
  put(PosixFileSystem::DiskName("\x82T\x82-X"));
  put("\xff\xfe");  // no name of the diary's stands on disk as this
  ASSERT_EQ(symlink("nowhere", (dir.path() + "/gone").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir.path() + "/LINKED").c_str()), 0);
  put("linked");  // the exact name is a link to nothing: another case does not stand in
  ASSERT_EQ(mkdir((dir.path() + "/folder").c_str(), 0700), 0);

  PosixFileSystem posix(dir.path());
  FaultyFileSystem counted(posix);
  KnownNames known(counted);
  const char* const kNames[] = {
      "ab-cd",  // several cases: the first in byte order
      "AB-CD",     "exact",       "Exact",       "mixed",    "MIXED",  "QYDATES.LST", "\x82t\x82",
      "\x82T\x82", "\x82t\x82-x", "gone",        "GONE",     "linked", "Linked",      "folder",
      "FOLDER",    "missing",     "missing-too", "\xff\xfe", "a/b",    "..",
  };
  for (const char* name : kNames) {
    EXPECT_EQ(Opened(known, name), Opened(posix, name)) << name;
  }
  EXPECT_EQ(counted.Calls(FsCall::ListNames), 1);
  EXPECT_EQ(counted.Calls(FsCall::Open), 0);
}

TEST(KnownNames, ExactNamesNeverReadTheDirectory) {
  FaultyFileSystem memory;
  memory.Files() = {{"qydates.lst", "01-15-93\r\n"}, {"01-15-93", "text"}};
  KnownNames known(memory);
  EXPECT_EQ(Opened(known, "qydates.lst"), "01-15-93\r\n");
  EXPECT_EQ(Opened(known, "01-15-93"), "text");
  EXPECT_EQ(memory.Calls(FsCall::ListNames), 0);
  // A failure other than a missing name is the answer; it reads nothing either.
  memory.FailCallOf(FsCall::OpenExact, 1, EACCES);
  EXPECT_EQ(Opened(known, "01-15-93"), "errno " + std::to_string(EACCES));
  EXPECT_EQ(memory.Calls(FsCall::ListNames), 0);
}

TEST(KnownNames, WhenTheNamesCannotBeReadEachNameIsLookedForAsBelow) {
  FaultyFileSystem memory;
  memory.Files() = {{"ENTRY", "text"}};
  memory.FailEvery(FsCall::ListNames, EIO);
  KnownNames known(memory);
  EXPECT_EQ(Opened(known, "ENTRY"), "text");
  EXPECT_EQ(Opened(known, "entry"), "errno " + std::to_string(ENOENT));  // memory: exact only
  EXPECT_EQ(memory.Calls(FsCall::Open), 1);
}

}  // namespace
}  // namespace qy::test
