// The encrypted diary on the real binary: encrypt and decrypt asking on the terminal
// (the typed passphrase never shown), the text nowhere in the folder while it is
// sealed, export and search with --passphrase-fd giving what the plain diary gave, and
// the diary's own screens opening it with the passphrase and sealing what is typed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/diary_visits.h"
#include "e2e/pty_session.h"
#include "support/skip.h"

namespace qy::e2e {
namespace {

struct Ran {
  ExitStatus status;
  std::string out;
  std::string err;
  std::string terminal;
};

// Runs `script` under sh in `dir`, with $Q the program and $O, $E files for its output
// and errors (kept apart from the diary); `typed` is typed at each prompt in turn. The
// shell keeps the terminal open while the program, its output sent elsewhere, opens
// /dev/tty itself.
Ran RunIn(const std::string& dir, const std::string& script,
          const std::vector<std::pair<std::string, std::string>>& typed = {}) {
  PtySession pty;
  Ran ran;
  const std::string setup = "Q=\"$0\"; O=\"$2/out\"; E=\"$2/err\"; cd \"$1\" && ";
  EXPECT_TRUE(pty.Start({"/bin/sh", "-c", setup + script, QY_BINARY, dir, pty.Dir()}));
  size_t seen = 0;
  for (const auto& [prompt, answer] : typed) {
    EXPECT_TRUE(
        pty.WaitFor([&] { return pty.Raw().find(prompt, seen) != std::string::npos; }, prompt));
    seen = pty.Raw().find(prompt, seen) + prompt.size();
    pty.Send(answer + "\r");
  }
  ran.status = pty.WaitExit();
  ran.out = pty.ReadFile("out").value_or("(none)");
  ran.err = pty.ReadFile("err").value_or("(none)");
  ran.terminal = pty.Raw();
  return ran;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every file of the folder, read whole, in one string.
std::string AllBytes(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) all += Read(entry.path());
  return all;
}

TEST(EncryptedDiaryTest, EncryptReadAndDecryptOnTheRealBinary) {
  PtySession home;  // a folder of its own for the diary
  const std::string dir = home.Dir() + "/diary";
  std::filesystem::create_directory(dir);
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  put("qydates.lst", "01-15-93\r\n01-16-93\r\n");
  put("01-15-93", "Meet Anna at the lighthouse\rbring the green ribbon");
  put("01-16-93", "A quiet day\x1d\x1dY.");
  const std::string plain_bytes = AllBytes(dir);
  const Ran plain = RunIn(dir, "\"$Q\" export >\"$O\" 2>\"$E\"; \"$Q\" search -i RIBBON >>\"$O\"");
  ASSERT_EQ(plain.err, "");

  const std::string passphrase = "violet kettle 42";
  Ran ran = RunIn(dir, "\"$Q\" encrypt >\"$O\" 2>\"$E\"",
                  {{"New passphrase: ", passphrase}, {"again: ", passphrase}});
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_EQ(ran.out, "2 entries sealed; the diary is encrypted\n");
  EXPECT_NE(ran.terminal.find("a forgotten passphrase means the text is gone"), std::string::npos);
  EXPECT_EQ(ran.terminal.find(passphrase), std::string::npos);  // never echoed
  for (const char* text : {"lighthouse", "ribbon", "quiet", passphrase.c_str()}) {
    EXPECT_EQ(AllBytes(dir).find(text), std::string::npos) << text;
  }

  // A script gives the passphrase on a descriptor; the output is the plain diary's.
  std::ofstream(home.Dir() + "/pass") << passphrase << "\n";
  ran = RunIn(dir, "P='" + home.Dir() +
                       "/pass'; \"$Q\" --passphrase-fd 3 export 3<\"$P\" >\"$O\" 2>\"$E\"; "
                       "\"$Q\" --passphrase-fd=3 search -i RIBBON 3<\"$P\" >>\"$O\"");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, plain.out);
  // The index needs no key: dates asks nothing.
  ran = RunIn(dir, "exec \"$Q\" dates >\"$O\" 2>\"$E\" </dev/null");
  EXPECT_EQ(ran.out, "01-15-93\n01-16-93\n");
  // A wrong passphrase from a script: one try, exit 1, nothing written.
  const std::string sealed_bytes = AllBytes(dir);
  ran = RunIn(dir, "echo wrong | exec \"$Q\" --passphrase-fd 0 export >\"$O\" 2>\"$E\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.err, "quillory export: wrong passphrase\n");
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(AllBytes(dir), sealed_bytes);

  ran = RunIn(dir, "\"$Q\" decrypt >\"$O\" 2>\"$E\"",
              {{"Passphrase: ", "not it"}, {"Passphrase: ", passphrase}});
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_NE(ran.terminal.find("Wrong passphrase; try again."), std::string::npos);
  EXPECT_EQ(ran.out, "2 entries opened; the diary is plain again\n");
  EXPECT_EQ(AllBytes(dir), plain_bytes);
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

// `quillory ARGUMENTS` in `dir` with the passphrase file on descriptor 3, its output in
// `out`; answers the child's id without waiting.
pid_t Spawn(const std::string& dir, const std::vector<std::string>& arguments,
            const std::string& passphrase_file, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int pass = open(passphrase_file.c_str(), O_RDONLY);
    const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = open("/dev/null", O_RDWR);
    if (pass < 0 || output < 0 || none < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(pass, 3);
    dup2(none, 0);
    dup2(output, 1);
    dup2(none, 2);
    std::vector<char*> argv{const_cast<char*>(QY_BINARY), const_cast<char*>("--passphrase-fd=3")};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(QY_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Killed with SIGKILL while it seals the entries, at a different moment each round,
// encrypt leaves every entry whole; the next command (export) finishes the work and
// gives the plain diary's text, and decrypt gives back the very bytes.
TEST(EncryptedDiaryTest, EncryptKilledAtAnyMomentIsFinishedByTheNextCommand) {
  PtySession home;
  const std::string dir = home.Dir() + "/diary";
  const std::string pass = home.Dir() + "/pass";
  const std::string out = home.Dir() + "/out";
  std::ofstream(pass) << "plum\n";
  for (int sealed_before_kill : {-1, 0, 1, 40, 119}) {
    SCOPED_TRACE("killed after " + std::to_string(sealed_before_kill) + " entries were sealed");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    std::string index;
    std::map<std::string, std::string> plain;
    for (int i = 0; i < 120; ++i) {
      char date[16];
      std::snprintf(date, sizeof date, "%02d-%02d-93", i / 28 + 1, i % 28 + 1);
      plain[date] = std::string(2000 + i * 37, static_cast<char>('a' + i % 26)) + "\rend";
      std::ofstream(dir + "/" + date, std::ios::binary) << plain[date];
      index += std::string(date) + "\r\n";
    }
    std::ofstream(dir + "/qydates.lst", std::ios::binary) << index;
    ASSERT_EQ(WaitFor(Spawn(dir, {"export"}, pass, out)), 0);
    const std::string plain_export = Read(out);

    const pid_t encrypt = Spawn(dir, {"encrypt"}, pass, out);
    // Waits until the key file is there (-1: the journal) and so many entries are sealed.
    for (;;) {
      const bool started = std::filesystem::exists(
          dir + "/" + (sealed_before_kill < 0 ? "qyconv.jnl" : "qykey.dat"));
      int sealed = 0;
      for (const auto& [date, text] : plain) sealed += Read(dir + "/" + date).starts_with("QYS1");
      if (started && sealed >= sealed_before_kill) break;
      if (waitpid(encrypt, nullptr, WNOHANG) == encrypt) FAIL() << "encrypt ended before the kill";
      usleep(200);
    }
    kill(encrypt, SIGKILL);
    WaitFor(encrypt);
    for (const auto& [date, text] : plain) {
      const std::string file = Read(dir + "/" + date);
      EXPECT_TRUE(file == text || file.starts_with("QYS1")) << date;
    }
    ASSERT_EQ(WaitFor(Spawn(dir, {"export"}, pass, out)), 0);
    EXPECT_EQ(Read(out), plain_export);
    EXPECT_FALSE(std::filesystem::exists(dir + "/qyconv.jnl"));
    // Killed before the key file was there, the export took the encrypt back.
    if (std::filesystem::exists(dir + "/qykey.dat")) {
      ASSERT_EQ(WaitFor(Spawn(dir, {"decrypt"}, pass, out)), 0);
    }
    for (const auto& [date, text] : plain) EXPECT_EQ(Read(dir + "/" + date), text) << date;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(plain.count(name) || name == "qydates.lst") << name;
    }
  }
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

// The diary's screens on an encrypted diary, started in `dir`: the title, the passphrase
// screen, `passphrase` and Enter.
::testing::AssertionResult Unlock(PtySession& pty, const std::string& dir,
                                  const std::string& passphrase,
                                  std::vector<std::string> argv = {QY_BINARY}) {
  argv.insert(argv.end(), {"-C", dir});
  if (auto started = pty.Start(argv); !started) return started;
  if (auto title = pty.WaitForText(6, 3, "♥♥♥♥♥"); !title) return title;
  pty.Send(" ");
  if (auto asked = pty.WaitForText(12, 20, "Passphrase ? "); !asked) return asked;
  pty.Send(passphrase + "\r");
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ScreenShows(PtySession& pty, const std::string& text) {
  return pty.WaitFor([&] { return pty.Dump().find(text) != std::string::npos; }, text);
}

struct SealedDiary {
  PtySession home;
  std::string dir = home.Dir() + "/diary";
  std::string pass = home.Dir() + "/pass";
  std::string out = home.Dir() + "/out";

  SealedDiary() {
    std::filesystem::create_directory(dir);
    std::ofstream(dir + "/qydates.lst", std::ios::binary) << "01-15-93\r\n";
    std::ofstream(dir + "/01-15-93", std::ios::binary) << "Old text";
    std::ofstream(pass) << "plum\n";
    EXPECT_EQ(WaitFor(Spawn(dir, {"encrypt"}, pass, out)), 0);
  }
  std::string Export() {
    EXPECT_EQ(WaitFor(Spawn(dir, {"export"}, pass, out)), 0);
    return Read(out);
  }
};

// A visit written on the screens is sealed: nothing of it is in the folder in the clear,
// export and the reader show it, and a wrong passphrase three times ends the program
// with status 1 and the folder as it was.
TEST(EncryptedDiaryTest, TheScreensWriteAndReadAnEncryptedDiary) {
  SealedDiary diary;
  {
    PtySession pty;
    ASSERT_TRUE(Unlock(pty, diary.dir, "plum"));
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(Write(pty, "01-15-93", false, " Lighthouse zebra sentence."));
    ASSERT_TRUE(QuitFromMenu(pty));
  }
  EXPECT_EQ(AllBytes(diary.dir).find("zebra"), std::string::npos);
  EXPECT_EQ(AllBytes(diary.dir).find("Old text"), std::string::npos);
  EXPECT_NE(diary.Export().find("Old text Lighthouse zebra sentence."), std::string::npos)
      << Read(diary.out);
  {
    PtySession pty;
    ASSERT_TRUE(Unlock(pty, diary.dir, "plum"));
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(ChooseDate(pty, 'r', "01-15-93"));
    EXPECT_TRUE(ScreenShows(pty, "Old text Lighthouse zebra sentence."));
  }
  const std::string before = AllBytes(diary.dir);
  {
    PtySession pty;
    ASSERT_TRUE(Unlock(pty, diary.dir, "pear"));
    ASSERT_TRUE(pty.WaitForText(14, 20, "Wrong passphrase !"));
    pty.Send("fig\r");
    ASSERT_TRUE(pty.WaitFor([&] { return pty.BellCount() >= 6; }, "a second wrong one"));
    pty.Send("plum tree\r");
    EXPECT_TRUE(ScreenShows(pty, "Wrong passphrase three times"));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(1));
  }
  {
    PtySession pty;  // Esc leaves, status 0
    ASSERT_TRUE(Unlock(pty, diary.dir, "plu"));
    ASSERT_TRUE(pty.WaitForText(14, 20, "Wrong passphrase !"));
    pty.SendKeys({"\x1b"});
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
  }
  EXPECT_EQ(AllBytes(diary.dir), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(diary.dir),
                          std::filesystem::directory_iterator()),
            3);
}

// Killed while typing, the visit's write-outs so far are sealed on the disk (the one
// after a pause included); the next visit cuts a torn record off and appends its own.
TEST(EncryptedDiaryTest, AKilledVisitKeepsItsSealedWriteOuts) {
  SealedDiary diary;
  {
    PtySession pty;
    ASSERT_TRUE(Unlock(pty, diary.dir, "plum"));
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(ChooseDate(pty, 'w', "01-15-93"));
    ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
    pty.Send(" before the kill");
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    pty.Kill(SIGKILL);
    pty.WaitExit();
  }
  EXPECT_NE(diary.Export().find("Old text before the kill"), std::string::npos) << Read(diary.out);
  // A torn record: half a write-out's bytes behind the last whole one.
  std::ofstream(diary.dir + "/01-15-93", std::ios::binary | std::ios::app) << "\x30\0\0\0half";
  {
    PtySession pty;
    ASSERT_TRUE(Unlock(pty, diary.dir, "plum"));
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(Write(pty, "01-15-93", false, " and after."));
    ASSERT_TRUE(QuitFromMenu(pty));
  }
  const std::string exported = diary.Export();
  EXPECT_NE(exported.find("Old text before the kill and after."), std::string::npos) << exported;
  EXPECT_EQ(AllBytes(diary.dir).find("half"), std::string::npos);
}

// A damaged entry: the reader shows its text up to the damage and says the rest is
// damaged; the writer does not add to it.
TEST(EncryptedDiaryTest, TheReaderSaysAnEntryIsDamaged) {
  SealedDiary diary;
  {
    PtySession pty;
    ASSERT_TRUE(Unlock(pty, diary.dir, "plum"));
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    ASSERT_TRUE(Write(pty, "01-15-93", false, " and later words"));
    ASSERT_TRUE(QuitFromMenu(pty));
  }
  std::string sealed = Read(diary.dir + "/01-15-93");
  sealed[sealed.size() - 30] ^= 1;  // inside the second visit's first message
  std::ofstream(diary.dir + "/01-15-93", std::ios::binary) << sealed;
  PtySession pty;
  ASSERT_TRUE(Unlock(pty, diary.dir, "plum"));
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  ASSERT_TRUE(ChooseDate(pty, 'r', "01-15-93"));
  EXPECT_TRUE(ScreenShows(pty, "The rest of this entry is damaged and cannot be shown."));
  EXPECT_TRUE(ScreenShows(pty, "Old text"));
  EXPECT_EQ(pty.Dump().find("later"), std::string::npos);
}

// What another program sees of a running one's core dumps: its limit on core files (soft
// and hard, as /proc/PID/limits writes them), its own user, and the owner of its files
// in /proc, which the kernel makes root when the process is not dumpable (proc(5)).
struct CoreDumpsSeen {
  std::string soft;
  std::string hard;
  uid_t uid = 0;
  uid_t owner = 0;
};

CoreDumpsSeen SeeCoreDumps(pid_t pid) {
  CoreDumpsSeen seen;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::istringstream limits(Read(proc + "/limits"));
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max core file size")) continue;
    std::istringstream(line.substr(std::strlen("Max core file size"))) >> seen.soft >> seen.hard;
  }
  std::istringstream status(Read(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Uid:")) seen.uid = static_cast<uid_t>(std::stoul(line.substr(4)));
  }
  struct stat file;
  EXPECT_EQ(stat((proc + "/status").c_str(), &file), 0);
  seen.owner = file.st_uid;
  return seen;
}

// Lets a program started meanwhile write core dumps as far as the hard limit allows (a
// user's `ulimit -c unlimited`), and takes that back when it goes.
class CoreDumpsAllowed {
 public:
  CoreDumpsAllowed() {
    getrlimit(RLIMIT_CORE, &before_);
    rlimit raised = before_;
    raised.rlim_cur = raised.rlim_max;
    setrlimit(RLIMIT_CORE, &raised);
  }
  ~CoreDumpsAllowed() { setrlimit(RLIMIT_CORE, &before_); }
  bool Possible() const { return before_.rlim_max != 0; }

 private:
  rlimit before_{};
};

// A copy of a program in a folder of its own under /tmp that every user may enter and
// run from; removed with the copy.
class ReachableCopy {
 public:
  ~ReachableCopy() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The copy's path, or empty when it could not be made.
  std::string Make(const std::string& program) {
    char pattern[] = "/tmp/qy-binary-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "";
    dir_ = pattern;
    const std::string path = dir_ + "/quillory";
    std::error_code error;
    std::filesystem::copy_file(program, path, error);
    if (error || chmod(dir_.c_str(), 0755) != 0 || chmod(path.c_str(), 0755) != 0) return "";
    return path;
  }

 private:
  std::string dir_;
};

// While an encrypted diary holds its key (the passphrase accepted, the menu shown), it
// can write no core dump: its core limit is 0, soft and hard, and it is not dumpable.
// The plain diary, started the same way, shows that both can be seen from outside. Not
// dumpable shows as the owner of its /proc files, root; so that this differs from the
// program's own user, a test run as root starts the diaries as nobody (setpriv).
TEST(EncryptedDiaryTest, NoCoreDumpWhileTheKeyIsHeld) {
  SealedDiary diary;
  PtySession plain;
  std::vector<std::string> program = {QY_BINARY};
  ReachableCopy copy;
  if (getuid() == 0) {
    constexpr uid_t kNobody = 65534;
    // A build in a folder only root may enter (a clone in mktemp -d) is run from a copy
    // in a folder anyone may enter.
    std::string binary = QY_BINARY;
    for (auto up = std::filesystem::path(QY_BINARY); up.has_relative_path();
         up = up.parent_path()) {
      struct stat place;
      if (stat(up.c_str(), &place) != 0 || (place.st_mode & S_IXOTH) == 0) {
        binary = copy.Make(QY_BINARY);
        ASSERT_FALSE(binary.empty()) << "no copy of " << QY_BINARY << " that nobody can run";
        break;
      }
    }
    program = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary};
    for (const std::string& dir : {diary.dir, plain.Dir()}) {
      for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
        ASSERT_EQ(lchown(file.path().c_str(), kNobody, kNobody), 0) << file.path();
      }
      ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
      // The folders above it, passed through.
      for (auto up = std::filesystem::path(dir).parent_path(); up.string().size() > 1;
           up = up.parent_path()) {
        if (up.string().find("qy-e2e") == std::string::npos) break;
        ASSERT_EQ(chmod(up.c_str(), 0711), 0) << up;
      }
    }
  }
  const CoreDumpsAllowed allowed;
  if (!allowed.Possible()) {
    QY_SKIP() << "core dumps are off here already (hard limit 0): the diary's own setting "
                 "cannot be told apart";
  }
  {
    std::vector<std::string> argv = program;
    argv.insert(argv.end(), {"-C", plain.Dir()});
    ASSERT_TRUE(StartAtMenu(plain, argv));
    const CoreDumpsSeen seen = SeeCoreDumps(plain.Pid());
    EXPECT_NE(seen.hard, "0");  // (the soft one a sanitizer's start sets to 0)
    EXPECT_EQ(seen.owner, seen.uid);
    EXPECT_NE(seen.uid, 0u) << "the owner of a process's files tells nothing when it is root";
  }
  PtySession pty;
  ASSERT_TRUE(Unlock(pty, diary.dir, "plum", program));
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  const CoreDumpsSeen seen = SeeCoreDumps(pty.Pid());
  EXPECT_EQ(seen.soft, "0");
  EXPECT_EQ(seen.hard, "0");
  EXPECT_EQ(seen.owner, 0u) << "the diary is dumpable";
  EXPECT_NE(seen.uid, 0u);
  ASSERT_TRUE(QuitFromMenu(pty));
}

// An encrypt cut off before its key file sealed nothing: the diary's screens take its
// journal back and open the plain diary.
TEST(EncryptedDiaryTest, ScreensTakeBackAnEncryptThatSealedNothing) {
  PtySession pty;
  pty.WriteFile("qyconv.jnl", "encrypt\r\n");
  pty.WriteFile("qykey.dat.qyt", "half a key");
  ASSERT_TRUE(StartAtMenu(pty));
  EXPECT_FALSE(pty.ReadFile("qyconv.jnl"));
  EXPECT_FALSE(pty.ReadFile("qykey.dat.qyt"));
}

}  // namespace
}  // namespace qy::e2e
