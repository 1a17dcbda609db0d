// One diary kept in git on two machines: each clone writes through the real diary, then
// both pull (with a merge and with a rebase), and git merges the entries and the index by
// the diary's rules through `quillory merge`. Real git from Debian, in temporary folders.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/diary_visits.h"
#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace qy::e2e {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `script` under sh in `dir` with git set up for a test (no user or system config, a
// fixed author, a home of its own), $Q the diary's binary; its exit status, and its output
// in `out`.
int Sh(const std::string& dir, const std::string& script, std::string* out = nullptr) {
  const test::TempDir home{"qy-git-home"};  // also holds the log: nothing shared between tests
  const std::string log = home.PathOf("sh.log");
  const std::string full = "cd '" + dir + "' && export HOME='" + home.path() +
                           "' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t "
                           "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t Q='" QY_BINARY "' && (" +
                           script + ") >'" + log + "' 2>&1";
  const int status = std::system(full.c_str());
  if (out) *out = Slurp(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The diary's files of a folder (everything but git's own), by name.
std::map<std::string, std::string> DiaryFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == ".git" || name == ".gitattributes") continue;
    files[name] = Slurp(entry.path());
  }
  return files;
}

// A writing visit through the real diary in `dir`, under `date`.
::testing::AssertionResult Visit(const std::string& dir, const std::string& date, bool is_new,
                                 const std::string& keys) {
  PtySession pty;
  if (auto menu = StartAtMenu(pty, {QY_BINARY, "-C", dir}); !menu) return menu;
  if (auto wrote = Write(pty, date, is_new, keys); !wrote) return wrote;
  return QuitFromMenu(pty);
}

struct Clones {
  test::TempDir temp{"qy-git"};
  std::string origin = temp.path() + "/origin.git";
  std::string a = temp.path() + "/a";
  std::string b = temp.path() + "/b";
};

// Two clones of one repository holding a diary with one entry; both set up for the
// diary's merge. `dos`: the diary came from a DOS disk (upper-case index, end marks).
void MakeClones(Clones& c, bool dos) {
  ASSERT_EQ(Sh(c.temp.path(),
               "git init -q --bare -b main origin.git && git clone -q origin.git a "
               "&& git clone -q origin.git b"),
            0);
  const std::string z(1, '\x1a');
  Put(c.a + (dos ? "/QYDATES.LST" : "/qydates.lst"), "01-15-93\r\n" + (dos ? z : ""));
  Put(c.a + "/01-15-93", "Snow all day." + (dos ? z : ""));
  std::string out;
  ASSERT_EQ(Sh(c.a,
               "\"$Q\" git-setup && git add -A && git commit -qm base && git push -q origin "
               "HEAD:main",
               &out),
            0)
      << out;
  ASSERT_EQ(Sh(c.b, "git pull -q origin main && \"$Q\" git-setup", &out), 0) << out;
  EXPECT_NE(out.find("kept .gitattributes"), std::string::npos) << out;
}

struct Pull {
  const char* name;
  const char* option;
  bool dos;
  // What the shared entry reads as: the pulling side's visits come first in a merge (they
  // are ours), the pulled ones first in a rebase (B's commit is replayed on top of A's).
  const char* shared;
};

constexpr char kAThenB[] = "Snow all day. A: sledding. A again. B: a book.";
constexpr char kBThenA[] = "Snow all day. B: a book. A: sledding. A again.";

class TwoMachines : public ::testing::TestWithParam<Pull> {};

TEST_P(TwoMachines, WriteTheSameAndOtherDatesAndEndWithOneDiaryHoldingEveryKey) {
  Clones c;
  MakeClones(c, GetParam().dos);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Visit(c.a, "01-15-93", false, " A: sledding."));
  ASSERT_TRUE(Visit(c.a, "02-01-93", true, "A new day on A."));
  ASSERT_TRUE(Visit(c.a, "01-15-93", false, " A again."));
  ASSERT_TRUE(Visit(c.b, "01-15-93", false, " B: a book."));
  ASSERT_TRUE(Visit(c.b, "03-03-93", true, "Written on B."));
  std::string out;
  ASSERT_EQ(Sh(c.a, "git add -A && git commit -qm a && git push -q origin HEAD:main", &out), 0)
      << out;
  ASSERT_EQ(Sh(c.b,
               std::string("git add -A && git commit -qm b && git pull -q ") + GetParam().option +
                   " origin main && git push -q origin HEAD:main",
               &out),
            0)
      << out;
  ASSERT_EQ(Sh(c.a, "git pull -q --ff-only origin main", &out), 0) << out;

  const auto on_a = DiaryFiles(c.a);
  const auto on_b = DiaryFiles(c.b);
  EXPECT_EQ(on_a, on_b);
  const std::string index_name = GetParam().dos ? "QYDATES.LST" : "qydates.lst";
  const std::string index = on_b.at(index_name);
  for (const char* date : {"01-15-93", "02-01-93", "03-03-93"}) {
    EXPECT_EQ(index.find(date), index.rfind(date)) << date << " listed twice: " << index;
    EXPECT_NE(index.find(date), std::string::npos) << date << " missing: " << index;
  }
  const std::string shared = on_b.at("01-15-93");
  for (const char* typed : {"Snow all day.", " A: sledding.", " A again.", " B: a book."}) {
    EXPECT_NE(shared.find(typed), std::string::npos) << typed << " lost: " << shared;
  }
  EXPECT_EQ(shared.find("<<<<<<<"), std::string::npos);
  EXPECT_EQ(on_b.at("02-01-93"), "A new day on A.");
  EXPECT_EQ(on_b.at("03-03-93"), "Written on B.");
  for (const std::string& dir : {c.a, c.b}) {
    ASSERT_EQ(Sh(dir, "git status --porcelain", &out), 0);
    EXPECT_EQ(out, "") << dir;
  }
  // The diary reads the merged entry back whole.
  ASSERT_EQ(Sh(c.b, "\"$Q\" export 01-15-93", &out), 0) << out;
  EXPECT_NE(out.find(GetParam().shared), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Pulls, TwoMachines,
                         ::testing::Values(Pull{"Merge", "--no-rebase", false, kBThenA},
                                           Pull{"Rebase", "--rebase", false, kAThenB},
                                           Pull{"MergeDosFolder", "--no-rebase", true, kBThenA},
                                           Pull{"RebaseDosFolder", "--rebase", true, kAThenB}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// An encrypted diary: every visit a sealed stream, merged by whole streams.
TEST(GitMerge, AnEncryptedDiaryMergesByWholeSealedStreams) {
  Clones c;
  MakeClones(c, false);
  if (HasFatalFailure()) return;
  const std::string pass = c.temp.PathOf("pass");
  Put(pass, "plum tree\n");
  std::string out;
  ASSERT_EQ(Sh(c.a,
               "\"$Q\" --passphrase-fd=3 encrypt 3<'" + pass +
                   "' && git add -A && git commit -qm sealed && git push -q origin HEAD:main",
               &out),
            0)
      << out;
  ASSERT_EQ(Sh(c.b, "git pull -q origin main", &out), 0) << out;
  // A visit on the screens of an encrypted diary: the passphrase first.
  const auto visit = [](const std::string& dir, const std::string& date, bool is_new,
                        const std::string& keys) -> ::testing::AssertionResult {
    PtySession pty;
    if (auto started = pty.Start({QY_BINARY, "-C", dir}); !started) return started;
    if (auto title = pty.WaitForText(6, 3, "♥♥♥♥♥"); !title) return title;
    pty.Send(" ");
    if (auto asked = pty.WaitForText(12, 20, "Passphrase ? "); !asked) return asked;
    pty.Send("plum tree\r");
    if (auto menu = pty.WaitForText(16, 25, texts::kMenuPrompt); !menu) return menu;
    if (auto wrote = Write(pty, date, is_new, keys); !wrote) return wrote;
    return QuitFromMenu(pty);
  };
  ASSERT_TRUE(visit(c.a, "01-15-93", false, " A: sledding."));
  ASSERT_TRUE(visit(c.a, "02-01-93", true, "A new day on A."));
  ASSERT_TRUE(visit(c.b, "01-15-93", false, " B: a book."));
  ASSERT_EQ(Sh(c.a, "git add -A && git commit -qm a && git push -q origin HEAD:main", &out), 0)
      << out;
  ASSERT_EQ(Sh(c.b,
               "git add -A && git commit -qm b && git pull -q --no-rebase origin main && "
               "git push -q origin HEAD:main",
               &out),
            0)
      << out;
  ASSERT_EQ(Sh(c.a, "git pull -q --ff-only origin main", &out), 0) << out;
  EXPECT_EQ(DiaryFiles(c.a), DiaryFiles(c.b));
  EXPECT_EQ(Slurp(c.b + "/01-15-93").find("sledding"), std::string::npos) << "sealed";
  ASSERT_EQ(Sh(c.b, "\"$Q\" --passphrase-fd=3 export 01-15-93 02-01-93 3<'" + pass + "'", &out), 0)
      << out;
  EXPECT_NE(out.find("Snow all day. B: a book. A: sledding."), std::string::npos) << out;
  EXPECT_NE(out.find("A new day on A."), std::string::npos) << out;
  EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
}

TEST(GitMerge, ASideThatChangedOldTextIsAConflictWithBothVersionsKept) {
  Clones c;
  MakeClones(c, false);
  if (HasFatalFailure()) return;
  Put(c.a + "/01-15-93", "Snow all day. More on A.");
  Put(c.b + "/01-15-93", "Rain all day. More on B.");  // an old byte changed by hand
  std::string out;
  ASSERT_EQ(Sh(c.a, "git commit -qam a && git push -q origin HEAD:main", &out), 0) << out;
  EXPECT_NE(Sh(c.b, "git commit -qam b && git pull --no-rebase origin main", &out), 0);
  EXPECT_NE(out.find("01-15-93: not merged: a copy changed text the other one has"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("CONFLICT"), std::string::npos) << out;
  ASSERT_EQ(Sh(c.b, "git show :2:01-15-93; echo; git show :3:01-15-93", &out), 0) << out;
  EXPECT_EQ(out, "Rain all day. More on B.\nSnow all day. More on A.");
}

TEST(GitMerge, AFileThatIsNotTheDiarysIsLeftToGitsOwnMerge) {
  Clones c;
  MakeClones(c, false);
  if (HasFatalFailure()) return;
  std::string out;
  // A name of a date's shape that git merges as text when both sides changed other lines.
  Put(c.a + "/notes.txt", "one\ntwo\nthree\n");
  ASSERT_EQ(
      Sh(c.a,
         "echo 'notes.txt merge=quillory' >>.gitattributes && git add -A && "
         "git commit -qm n && git push -q origin HEAD:main && git -C ../b pull -q origin main",
         &out),
      0)
      << out;
  Put(c.a + "/notes.txt", "ONE\ntwo\nthree\n");
  Put(c.b + "/notes.txt", "one\ntwo\nTHREE\n");
  ASSERT_EQ(Sh(c.a, "git commit -qam a && git push -q origin HEAD:main", &out), 0) << out;
  ASSERT_EQ(Sh(c.b, "git commit -qam b && git pull -q --no-rebase origin main", &out), 0) << out;
  EXPECT_EQ(Slurp(c.b + "/notes.txt"), "ONE\ntwo\nTHREE\n");
}

TEST(GitSetup, RefusesOutsideAGitWorkTreeAndWritesNothing) {
  test::TempDir dir{"qy-nogit"};
  std::string out;
  EXPECT_EQ(Sh(dir.path(), "\"$Q\" git-setup", &out), 1);
  EXPECT_NE(out.find("not inside a git work tree"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MergeCopies, ASyncToolsConflictCopiesMergeIntoTheirFilesAndGo) {
  test::TempDir dir{"qy-copies"};
  const std::string d = dir.path();
  Put(d + "/qydates.lst", "01-15-93\r\n02-01-93\r\n");
  Put(d + "/qydates.sync-conflict-20270103-101500-ABCDEFG.lst", "01-15-93\r\n03-03-93\r\n");
  Put(d + "/01-15-93", "Snow all day. A on here.");
  Put(d + "/01-15-93.sync-conflict-20270103-101500-ABCDEFG", "Snow all day. B on there.");
  Put(d + "/02-01-93", "Mine.");
  Put(d + "/02-01-93 (Anna's conflicted copy 2027-01-03)", "Yours.");  // nothing shared
  std::string out;
  EXPECT_EQ(Sh(d, "\"$Q\" merge-copies", &out), 1) << out;
  EXPECT_EQ(Slurp(d + "/qydates.lst"), "01-15-93\r\n02-01-93\r\n03-03-93\r\n");
  EXPECT_EQ(Slurp(d + "/01-15-93"), "Snow all day. A on here.B on there.");
  EXPECT_FALSE(fs::exists(d + "/qydates.sync-conflict-20270103-101500-ABCDEFG.lst"));
  EXPECT_FALSE(fs::exists(d + "/01-15-93.sync-conflict-20270103-101500-ABCDEFG"));
  EXPECT_EQ(Slurp(d + "/02-01-93"), "Mine.");
  EXPECT_TRUE(fs::exists(d + "/02-01-93 (Anna's conflicted copy 2027-01-03)"));
  EXPECT_NE(out.find("left in place: the two copies share no text at their start"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace qy::e2e
