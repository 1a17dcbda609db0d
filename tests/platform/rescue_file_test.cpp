// The rescue file: the bytes exactly, a new private file every time, never one written
// over, the next place when one refuses, and a reason naming each place when none takes
// the bytes.
#include "platform/rescue_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/rescue.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/files_fixture.h"

namespace qy {
namespace {

using test::TempDir;

// A place in a temporary directory, its calls through the fault injector.
struct Place {
  // The order of these members matters: posix is built from dir's path and fs wraps posix, so each
  // must be constructed after the one it uses and destroyed before it.
  TempDir dir;
  PosixFileSystem posix{dir.path()};
  FaultyFileSystem fs{posix};
  // Hands out a pointer to this object's own fs, so a Place has to outlive the RescueFile built
  // from it.
  RescuePlace place() { return {dir.path(), &fs}; }
};

// Follows symbolic links in the path, falling back to the path as given when realpath fails. Saved
// paths are compared in this form, so a temporary directory that is itself reached through a link
// still matches.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// 600 bytes: 0 to 255 twice, then 0 to 87. The zero bytes, line ends and control codes among them
// would expose any text translation or any copy that stops at a terminator.
std::string EveryByte() {
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<char>(i % 256));
  return bytes;
}

TEST(RescueFile, HoldsTheBytesExactlyInANewPrivateFileNamedAfterTheDate) {
  Place home;
  RescueFile rescue({home.place()});
  const std::string bytes = EveryByte();
  const RescueOutcome outcome = rescue.Save("03-05-93", bytes);
  ASSERT_TRUE(outcome.saved) << outcome.reason;
  EXPECT_EQ(outcome.reason, "");
  EXPECT_EQ(home.dir.Names(), std::vector<std::string>{"quillory-rescue-03-05-93-1"});
  EXPECT_EQ(home.dir.Get("quillory-rescue-03-05-93-1"), bytes);
  EXPECT_EQ(home.dir.Mode("quillory-rescue-03-05-93-1") & 0077, 0) << "readable by its owner only";
  EXPECT_EQ(outcome.path, Resolved(home.dir.path()) + "/quillory-rescue-03-05-93-1");
  // Both syncs are needed for the copy to survive a crash: one for the file's contents, one for
  // the directory entry that names it.
  EXPECT_GE(home.fs.Calls(FsCall::Sync), 1);
  EXPECT_GE(home.fs.Calls(FsCall::SyncDirectory), 1);
}

TEST(RescueFile, NeverWritesOverAnEarlierFile) {
  Place home;
  home.dir.Put("quillory-rescue-03-05-93-1", "first");
  // A name that differs only in case counts as taken. With 1, 2 and 4 occupied the first save gets
  // 3, and the second steps past 3 and 4 to reach 5.
  home.dir.Put("QUILLORY-RESCUE-03-05-93-2", "second, in capitals");
  home.dir.Put("quillory-rescue-03-05-93-4", "fourth");
  RescueFile rescue({home.place()});
  for (const char* expected : {"quillory-rescue-03-05-93-3", "quillory-rescue-03-05-93-5"}) {
    SCOPED_TRACE(expected);
    // The expected name is also the content, so a save that landed in the wrong file would show in
    // the bytes.
    const RescueOutcome outcome = rescue.Save("03-05-93", expected);
    ASSERT_TRUE(outcome.saved) << outcome.reason;
    EXPECT_EQ(outcome.path.substr(outcome.path.rfind('/') + 1), expected);
    EXPECT_EQ(home.dir.Get(expected), expected);
  }
  EXPECT_EQ(home.dir.Get("quillory-rescue-03-05-93-1"), "first");
  EXPECT_EQ(home.dir.Get("QUILLORY-RESCUE-03-05-93-2"), "second, in capitals");
  EXPECT_EQ(home.dir.Get("quillory-rescue-03-05-93-4"), "fourth");
}

TEST(RescueFile, BytesOfTheDateThatNoNameShouldHoldStandAsUnderscores) {
  EXPECT_EQ(RescueFile::NameFor("03-05-93", 1), "quillory-rescue-03-05-93-1");
  EXPECT_EQ(RescueFile::NameFor("ab cd.ef", 12), "quillory-rescue-ab_cd_ef-12");
  // The length is given because the string holds a zero byte, which would otherwise end it early.
  // Five of the six bytes become underscores and only the z stays.
  EXPECT_EQ(RescueFile::NameFor(std::string("\x81/\\*\0z", 6), 3), "quillory-rescue-_____z-3");
  Place home;
  RescueFile rescue({home.place()});
  // The six dots and slashes all turn into underscores, so a date shaped like a path cannot lead
  // the file out of its directory.
  ASSERT_TRUE(rescue.Save("../../etc", "x").saved);
  EXPECT_EQ(home.dir.Get("quillory-rescue-______etc-1"), "x");
}

// Each call the rescue makes, failing in the first place: the second place gets every
// byte, and the user is not bothered with the first place's trouble.
TEST(RescueFile, APlaceThatRefusesPassesTheBytesOnToTheNext) {
  struct Fault {
    const char* name;
    std::function<void(FaultyFileSystem&)> arm;
  };
  // The faults follow a save from looking up the name to closing the file. A room of 100 lets only
  // part of the 600 bytes through. A sync or close that fails comes after the writing, so even a
  // complete file is not reported as saved there.
  const std::vector<Fault> faults = {
      {"looking for the name", [](auto& fs) { fs.FailEvery(FsCall::Exists, EACCES); }},
      {"creating the file", [](auto& fs) { fs.FailEvery(FsCall::Open, EROFS); }},
      {"writing", [](auto& fs) { fs.FailEvery(FsCall::Write, EIO); }},
      {"a disk with no room", [](auto& fs) { fs.SetRoom(0); }},
      {"a disk with room for part of it", [](auto& fs) { fs.SetRoom(100); }},
      {"syncing the file", [](auto& fs) { fs.FailEvery(FsCall::Sync, EIO); }},
      {"syncing the directory", [](auto& fs) { fs.FailEvery(FsCall::SyncDirectory, EIO); }},
      {"closing", [](auto& fs) { fs.FailEvery(FsCall::Close, ENOSPC); }},
  };
  const std::string bytes = EveryByte();
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // New places for each fault, so no armed failure or leftover file carries over and number 1 is
    // free again in both directories.
    Place first;
    Place second;
    fault.arm(first.fs);
    RescueFile rescue({first.place(), second.place()});
    const RescueOutcome outcome = rescue.Save("03-05-93", bytes);
    ASSERT_TRUE(outcome.saved) << outcome.reason;
    EXPECT_EQ(outcome.reason, "");
    EXPECT_EQ(outcome.path, Resolved(second.dir.path()) + "/quillory-rescue-03-05-93-1");
    EXPECT_EQ(second.dir.Get("quillory-rescue-03-05-93-1"), bytes);
    // A part written before the failure is left where it is, never taken for the copy.
    const std::optional<std::string> part = first.dir.Get("quillory-rescue-03-05-93-1");
    if (part) {
      // The part has to be a prefix of the bytes: up to 100 of them when the room runs out,
      // possibly all 600 when only a sync or the close failed.
      EXPECT_EQ(*part, bytes.substr(0, part->size()));
    }
  }
}

TEST(RescueFile, WhenNoPlaceTakesTheBytesTheReasonNamesEach) {
  Place first;
  Place second;
  first.fs.FailEvery(FsCall::Open, EACCES);
  second.fs.SetRoom(0);
  RescueFile rescue({first.place(), second.place()});
  const RescueOutcome outcome = rescue.Save("03-05-93", "abc");
  EXPECT_FALSE(outcome.saved);
  EXPECT_EQ(outcome.path, "");
  // Refusals are joined in the order the places were given. The directories appear here as they
  // were passed in, while the path of a saved file has its links resolved.
  EXPECT_EQ(outcome.reason, first.dir.path() + ": " + std::strerror(EACCES) + "; " +
                                second.dir.path() + ": " + std::strerror(ENOSPC));

  PosixFileSystem missing("/nonexistent-quillory-home");
  RescueFile nowhere({{"/nonexistent-quillory-home", &missing}});
  const RescueOutcome gone = nowhere.Save("03-05-93", "abc");
  EXPECT_FALSE(gone.saved);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // system's own wording after the colon is left open.
  EXPECT_EQ(gone.reason.rfind("/nonexistent-quillory-home: ", 0), 0u) << gone.reason;

  EXPECT_EQ(RescueFile({}).Save("03-05-93", "abc").reason, "no place for a rescue file is known");
}

TEST(RescueFile, EveryNumberTakenIsARefusalToo) {
  Place home;
  // Takes every number from 1 to the limit. The files are empty, which shows that a name counts as
  // taken whatever its file holds.
  for (int n = 1; n <= RescueFile::kMaxNumber; ++n) home.dir.Put(RescueFile::NameFor("d", n), "");
  RescueFile rescue({home.place()});
  const RescueOutcome outcome = rescue.Save("d", "abc");
  EXPECT_FALSE(outcome.saved);
  EXPECT_NE(outcome.reason.find("rescue files are there already"), std::string::npos)
      << outcome.reason;
}

// $HOME first, then the passwd entry's home when it is another directory.
TEST(RescueFile, TheHomeDirectoriesAreHomeThenThePasswdEntry) {
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  const std::vector<std::string> with_home = RescueFile::HomeDirectories();
  unsetenv("HOME");
  const std::vector<std::string> without_home = RescueFile::HomeDirectories();
  setenv("HOME", "", 1);
  const std::vector<std::string> with_empty_home = RescueFile::HomeDirectories();
  if (before)
    setenv("HOME", before->c_str(), 1);
  else
    unsetenv("HOME");

  ASSERT_FALSE(with_home.empty());
  EXPECT_EQ(with_home[0], home.path());
  ASSERT_LE(without_home.size(), 1u);
  EXPECT_EQ(with_empty_home, without_home);
  if (!without_home.empty()) {
    ASSERT_EQ(with_home.size(), 2u);
    EXPECT_EQ(with_home[1], without_home[0]);
  }
}

// What the writer and main use: the bytes the channel still holds go to the rescue,
// and the channel is let go.
TEST(RescueFile, TheBytesAChannelStillHoldsAreRescuedAndTheChannelLetGo) {
  TempDir data;
  PosixFileSystem data_posix(data.path());
  FaultyFileSystem data_fs(data_posix);
  Files files(data_fs);
  Place home;
  RescueFile rescue({home.place()});

  files.OpenFile(FileMode::Output, 1, "03-05-93");
  data_fs.SetRoom(100);
  const std::string typed = EveryByte();
  for (char byte : typed) {
    try {
      files.WriteText(1, std::string(1, byte), Ending::Stay);
    } catch (const Failure&) {
    }
  }
  EXPECT_THROW(files.CloseFile(1), Failure);
  const Unstored unstored = RescueUnwritten(files, 1, &rescue, "03-05-93");
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_EQ(unstored.bytes, typed.size() - 100);
  EXPECT_TRUE(unstored.rescue_tried);
  ASSERT_TRUE(unstored.rescue.saved);
  data_fs.Heal();
  EXPECT_EQ(
      data.Get("03-05-93").value_or("") + home.dir.Get("quillory-rescue-03-05-93-1").value_or(""),
      typed);

  // Nothing held: nothing rescued, no file made; a channel not open: nothing at all.
  files.OpenFile(FileMode::Append, 1, "03-05-93");
  const Unstored empty = RescueUnwritten(files, 1, &rescue, "03-05-93");
  EXPECT_EQ(empty.bytes, 0u);
  EXPECT_FALSE(empty.rescue_tried);
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_EQ(RescueUnwritten(files, 1, &rescue, "03-05-93").bytes, 0u);
  EXPECT_EQ(home.dir.Names().size(), 1u);

  // Without a rescue the bytes are only counted.
  files.OpenFile(FileMode::Append, 1, "03-05-93");
  files.WriteText(1, "abc", Ending::Stay);
  const Unstored counted = RescueUnwritten(files, 1, nullptr, "03-05-93");
  EXPECT_EQ(counted.bytes, 3u);
  EXPECT_FALSE(counted.rescue_tried);
}

}  // namespace
}  // namespace qy

namespace qy {
namespace {

// Sets environment variables for a scope, putting them back after.
class Environment {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* was = std::getenv(name);
      saved_[name] = was ? std::optional<std::string>(was) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RescueFile, ThePlacesAreTheStateDirectoryTheHomeAndTheTemporaryDirectory) {
  Environment env;
  TempDir home;
  env.Set("HOME", home.path());
  env.Set("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(RescueFile::StateDirectory(), home.path() + "/.local/state/quillory");
  env.Set("XDG_STATE_HOME", "relative/state");  // not absolute: ignored
  EXPECT_EQ(RescueFile::StateDirectory(), home.path() + "/.local/state/quillory");
  env.Set("XDG_STATE_HOME", "/somewhere/state");
  EXPECT_EQ(RescueFile::StateDirectory(), "/somewhere/state/quillory");
  env.Set("TMPDIR", std::nullopt);
  EXPECT_EQ(RescueFile::TemporaryDirectory(), "/tmp");
  env.Set("TMPDIR", "relative");
  EXPECT_EQ(RescueFile::TemporaryDirectory(), "/tmp");
  env.Set("TMPDIR", home.path());
  EXPECT_EQ(RescueFile::TemporaryDirectory(), home.path());

  // The state directory is made, private, with its parents.
  env.Set("XDG_STATE_HOME", std::nullopt);
  const RescueOutcome saved = UserRescue().Save("03-05-93", "abc");
  ASSERT_TRUE(saved.saved) << saved.reason;
  const std::string state = Resolved(home.path()) + "/.local/state/quillory";
  EXPECT_EQ(saved.path, state + "/quillory-rescue-03-05-93-1");
  struct stat status {};
  ASSERT_EQ(stat(state.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700);
}

// A home that is absent for now (unmounted, a placeholder) is not made, nor anything
// beneath it: the state directory in it is no usable place, and the bytes go on.
TEST(RescueFile, AMissingHomeIsNeverMade) {
  Environment env;
  TempDir root;
  TempDir temporary;
  const std::string home = root.path() + "/home/someone";
  env.Set("XDG_STATE_HOME", std::nullopt);
  const std::string state = RescueFile::StateDirectory({home});
  EXPECT_EQ(RescueFile::StateBase({home}), home);
  PosixFileSystem state_fs(state), home_fs(home), temporary_fs(temporary.path());
  RescueFile rescue({{state, &state_fs, RescueFile::StateBase({home})},
                     {home, &home_fs},
                     {temporary.path(), &temporary_fs}});
  const RescueOutcome outcome = rescue.Save("03-05-93", "kept");
  ASSERT_TRUE(outcome.saved) << outcome.reason;
  EXPECT_EQ(outcome.path, Resolved(temporary.path()) + "/" + RescueFile::NameFor("03-05-93", 1));
  EXPECT_TRUE(root.Names().empty()) << "made beneath the missing home: " << root.Names()[0];
  // A state directory of its own that is missing is not made either; one that exists
  // gets the diary's folder in it.
  env.Set("XDG_STATE_HOME", root.path() + "/state");
  EXPECT_EQ(RescueFile::StateBase({home}), root.path() + "/state");
  EXPECT_EQ(RescueFile::StateDirectory({home}), root.path() + "/state/quillory");
}

// No state directory and no home that takes them (as for a user whose home is missing):
// the temporary directory does, and a name there that is already taken, by a file or by
// a link to one, is left alone.
TEST(RescueFile, WithNoUsableHomeTheTemporaryDirectoryTakesTheBytes) {
  TempDir temporary;
  TempDir elsewhere;
  elsewhere.Put("target", "not ours");
  elsewhere.Put("file", "");
  ASSERT_EQ(symlink((elsewhere.path() + "/target").c_str(),
                    (temporary.path() + "/" + RescueFile::NameFor("03-05-93", 1)).c_str()),
            0);
  temporary.Put(RescueFile::NameFor("03-05-93", 2), "someone's");
  const std::string state = elsewhere.path() + "/file/.local/state/quillory";  // cannot be made
  const std::string home = elsewhere.path() + "/missing";
  PosixFileSystem state_fs(state), home_fs(home), temporary_fs(temporary.path());
  RescueFile rescue(
      {{state, &state_fs, elsewhere.path()}, {home, &home_fs}, {temporary.path(), &temporary_fs}});
  const RescueOutcome outcome = rescue.Save("03-05-93", "kept");
  ASSERT_TRUE(outcome.saved) << outcome.reason;
  EXPECT_EQ(outcome.path, Resolved(temporary.path()) + "/" + RescueFile::NameFor("03-05-93", 3));
  EXPECT_EQ(temporary.Get(RescueFile::NameFor("03-05-93", 3)), "kept");
  EXPECT_EQ(temporary.Mode(RescueFile::NameFor("03-05-93", 3)) & 0077, 0);
  EXPECT_EQ(elsewhere.Get("target"), "not ours");
  EXPECT_EQ(temporary.Get(RescueFile::NameFor("03-05-93", 2)), "someone's");
  EXPECT_EQ(elsewhere.Names().size(), 2u) << "nothing made beside the file";
}

}  // namespace
}  // namespace qy
