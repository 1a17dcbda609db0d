// Longer than 500 lines: one scene per way an open entry can be cut off, all on the
// shared helpers above them (start at the menu, type, the files afterwards).
// Reliability on the real binary through the pty: a terminal that closes, terminate
// and quit signals, a stop from outside, a file-size limit, a full disk, and files the
// diary may not touch, each while an entry is open. Typed text must end up in the entry
// file or in a rescue file in the home directory, the terminal must be handed back where
// it still exists, and the program must end or carry on, never hang.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/diary_visits.h"
#include "e2e/expected_screen.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"
#include "support/skip.h"

namespace qy::e2e {
namespace {

constexpr char kIndex[] = "qydates.lst";

// `count` letters, the last of each 26 a capital so that the echo of the last one is
// told apart from the ones before it.
std::string Letters(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text.push_back(static_cast<char>((i % 26 == 25 ? 'A' : 'a') + i % 26));
  }
  return text;
}

// From the menu into the writer under today's date, up to its typing screen.
::testing::AssertionResult StartTyping(PtySession& pty) {
  pty.Send("w");
  if (auto dialog = pty.WaitForText(13, 31, texts::kIsThisCorrect); !dialog) return dialog;
  pty.Send("y");
  return pty.WaitForText(22, 23, texts::kEnterTextNow);
}

// Types `text` (no Enter in it) from row 5, column 1, and waits for its last character
// to be echoed: then the diary has taken every byte.
::testing::AssertionResult Type(PtySession& pty, const std::string& text, size_t already = 0) {
  pty.Send(text);
  const size_t last = already + text.size() - 1;
  const int row = 5 + static_cast<int>(last / 80);
  const int column = 1 + static_cast<int>(last % 80);
  return pty.WaitForText(row, column, text.substr(text.size() - 1));
}

// Where the diary keeps rescue files when HOME is usable and XDG_STATE_HOME unset.
std::string RescueDir(const PtySession& pty) { return pty.Home() + "/.local/state/quillory"; }

std::map<std::string, std::string> RescueFiles(const PtySession& pty) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(RescueDir(pty))) return files;
  for (const auto& entry : std::filesystem::directory_iterator(RescueDir(pty))) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

enum class Ending { kCloseMaster, kSigterm, kSigquit, kSighup };

const char* NameOf(Ending ending) {
  switch (ending) {
    case Ending::kCloseMaster:
      return "the terminal closed";
    case Ending::kSigterm:
      return "SIGTERM";
    case Ending::kSigquit:
      return "SIGQUIT";
    case Ending::kSighup:
      return "SIGHUP";
  }
  return "";
}

void End(PtySession& pty, Ending ending) {
  switch (ending) {
    case Ending::kCloseMaster:
      pty.CloseMaster();
      break;
    case Ending::kSigterm:
      pty.Kill(SIGTERM);
      break;
    case Ending::kSigquit:
      pty.Kill(SIGQUIT);
      break;
    case Ending::kSighup:
      pty.Kill(SIGHUP);
      break;
  }
}

// 100 characters typed into a new entry, then the program is ended without Esc: every
// byte is in the entry, the index holds its one line, the terminal (where it is still
// there) is handed back, and the program ends at once.
TEST(Reliability, EndedWhileTypingTheEntryKeepsEveryByte) {
  const std::string date = TodayEntryDate();
  const std::string text = Letters(100);
  for (Ending ending :
       {Ending::kCloseMaster, Ending::kSigterm, Ending::kSigquit, Ending::kSighup}) {
    SCOPED_TRACE(NameOf(ending));
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    ASSERT_TRUE(StartTyping(pty));
    ASSERT_TRUE(Type(pty, text));
    const auto start = std::chrono::steady_clock::now();
    End(pty, ending);
    const ExitStatus status = pty.WaitExit();
    const int64_t ms = MsSince(start);
    EXPECT_EQ(status, ExitStatus::Exited(1)) << status.Describe();
    std::printf("[ figures  ] %s while typing: ended after %lld ms\n", NameOf(ending),
                static_cast<long long>(ms));
    EXPECT_EQ(pty.ReadFile(date), text);
    EXPECT_EQ(pty.ReadFile(kIndex), date + "\r\n");
    EXPECT_TRUE(RescueFiles(pty).empty());
    if (ending != Ending::kCloseMaster) {
      EXPECT_EQ(pty.TerminalLeftChanged(), "");
      EXPECT_EQ(pty.Text(22, 23, static_cast<int>(texts::kEnterTextNow.size())),
                texts::kEnterTextNow)
          << "the last screen stays" << pty.Dump();
    }
  }
}

// 300 letters, 40 Ctrl-Z and 100 more letters in one go: the bells ring for ten
// seconds, and two seconds in, the program is ended (or killed). Every letter has been
// read by then, the 100 behind the bells included: all of them are in the entry, and
// the kill shows that they reached the disk while the bells rang.
TEST(Reliability, KeysQueuedBehindBellsAreKeptWhenTheDiaryEnds) {
  const std::string date = TodayEntryDate();
  const std::string before = Letters(300);
  const std::string behind = Letters(100);
  struct Case {
    const char* name;
    std::function<void(PtySession&)> end;
  };
  const std::vector<Case> cases = {
      {"the terminal closed", [](PtySession& pty) { End(pty, Ending::kCloseMaster); }},
      {"SIGHUP", [](PtySession& pty) { End(pty, Ending::kSighup); }},
      {"SIGTERM", [](PtySession& pty) { End(pty, Ending::kSigterm); }},
      {"SIGKILL", [](PtySession& pty) { pty.Kill(SIGKILL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    ASSERT_TRUE(StartTyping(pty));
    const auto sent = std::chrono::steady_clock::now();
    pty.Send(before + std::string(40, '\x1a') + behind);
    ASSERT_TRUE(pty.WaitForText(8, 60, before.substr(299)));
    ASSERT_TRUE(pty.WaitForBells(3));
    for (int64_t left = 2000 - MsSince(sent); left > 0; left = 2000 - MsSince(sent)) {
      pty.Pump(static_cast<int>(left));
    }
    c.end(pty);
    pty.WaitExit();
    EXPECT_EQ(pty.ReadFile(date), before + behind);
    EXPECT_TRUE(RescueFiles(pty).empty());
  }
}

// A terminal that takes no more output (a stalled connection) while the diary draws:
// the program sits in a write to the terminal when the terminate signal comes. It must
// still store what was typed and end, not wait on the terminal for good.
TEST(Reliability, ATerminateSignalEndsTheDiaryStuckWritingToAStalledTerminal) {
  const std::string date = TodayEntryDate();
  PtySession pty;
  // A terminal without a scroll region, so that every Enter on the bottom row redraws
  // the whole text area (one that has one scrolls with two bytes and never fills up).
  pty.SetEnv("TERM", "ansi");
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(StartTyping(pty));
  // A text area full of letters, so that every Enter on the bottom row redraws it all.
  std::string sent = Letters(17 * 80);
  ASSERT_TRUE(Type(pty, sent));
  // From here on nothing is read from the terminal: each burst scrolls the whole text
  // area once, until the terminal's buffer is full and the diary's write waits.
  for (int burst = 0; burst < 120; ++burst) {
    // Each burst's row unlike the one before, so that scrolling changes every cell.
    std::string keys = "\r" + Letters(79);
    std::rotate(keys.begin() + 1, keys.begin() + 1 + burst % 26, keys.end());
    pty.Send(keys);
    sent += keys;
    usleep(20000);
  }
  // Still nothing is read while the program ends: reading would free it.
  const auto start = std::chrono::steady_clock::now();
  pty.Kill(SIGTERM);
  const ExitStatus status = WaitForChild(pty.Pid(), kWaitMs);
  std::printf("[ figures  ] SIGTERM while stuck writing to the terminal: ended after %lld ms\n",
              static_cast<long long>(MsSince(start)));
  EXPECT_EQ(status, ExitStatus::Exited(1)) << status.Describe();
  const std::string stored = pty.ReadFile(date).value_or("");
  EXPECT_GT(stored.size(), 17u * 80u);
  EXPECT_EQ(stored, sent.substr(0, stored.size())) << "the entry holds the keys the diary took";
  EXPECT_TRUE(RescueFiles(pty).empty());
}

// A file-size limit while typing: the write fails as a full disk would (the limit's
// signal is ignored), a notice says so and typing goes on; with the limit lifted before
// Esc every byte is stored.
TEST(Reliability, AFileSizeLimitIsAWriteFailureAndEscTriesAgain) {
  const std::string date = TodayEntryDate();
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  // Only the soft limit, so that it can be lifted again without privileges.
  rlimit limit{300, RLIM_INFINITY};
  ASSERT_EQ(prlimit(pty.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << strerror(errno);
  ASSERT_TRUE(StartTyping(pty));
  const std::string text = Letters(700);
  ASSERT_TRUE(Type(pty, text));
  ASSERT_TRUE(pty.WaitForText(25, 1, "Disk full: not saved yet. Keep typing; Esc tries again."));
  EXPECT_EQ(pty.ReadFile(date), text.substr(0, 300));
  rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(pty.Pid(), RLIMIT_FSIZE, &lifted, nullptr), 0);
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  EXPECT_EQ(pty.ReadFile(date), text);
  EXPECT_EQ(pty.ReadFile(kIndex), date + "\r\n");
  EXPECT_TRUE(RescueFiles(pty).empty());
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
}

// The limit stays: what the entry file would not take goes to a rescue file in the
// diary's state directory under HOME,
// whether the writer ends at Esc (the message screen says where), at a terminate signal
// (stderr says where) or because the terminal closed.
TEST(Reliability, TextTheEntryWillNotTakeGoesToARescueFile) {
  const std::string date = TodayEntryDate();
  const std::string text = Letters(700);
  for (std::optional<Ending> ending :
       {std::optional<Ending>(), std::optional<Ending>(Ending::kSigterm),
        std::optional<Ending>(Ending::kCloseMaster)}) {
    SCOPED_TRACE(ending ? NameOf(*ending) : "Esc");
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    rlimit limit{600, RLIM_INFINITY};
    ASSERT_EQ(prlimit(pty.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << strerror(errno);
    ASSERT_TRUE(StartTyping(pty));
    ASSERT_TRUE(Type(pty, text));
    const std::string rescue_name = "quillory-rescue-" + date + "-1";
    const std::string rescue_path =
        std::filesystem::canonical(pty.Home()).string() + "/.local/state/quillory/" + rescue_name;
    if (!ending) {
      pty.SendKeys({xterm_keys::kEsc});
      ASSERT_TRUE(pty.WaitForText(12, 33, "Disk full"));
      ASSERT_TRUE(pty.WaitFor(
          [&] {
            return pty.RowText(15).find(
                       "The last 100 typed bytes could not be stored in the entry;") !=
                       std::string::npos &&
                   pty.RowText(16).find("they are saved in") != std::string::npos &&
                   pty.RowText(17).find(rescue_path) != std::string::npos;
          },
          "the message saying where the rescue file is"));
      pty.Send("k");
      ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    } else {
      End(pty, *ending);
      EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(1));
      if (*ending == Ending::kSigterm) {
        EXPECT_NE(pty.Raw().find("100 typed bytes of " + date +
                                 " could not be stored in the entry; saved in " + rescue_path),
                  std::string::npos)
            << pty.RawSince(pty.Raw().size() > 400 ? pty.Raw().size() - 400 : 0);
      }
    }
    EXPECT_EQ(pty.ReadFile(date), text.substr(0, 600));
    const auto rescued = RescueFiles(pty);
    ASSERT_EQ(rescued.size(), 1u);
    EXPECT_EQ(rescued.begin()->first, rescue_name);
    EXPECT_EQ(rescued.begin()->second, text.substr(600));
    struct stat status {};
    ASSERT_EQ(stat((RescueDir(pty) + "/" + rescue_name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(RescueDir(pty).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
}

// A small tmpfs as the data directory: the disk fills while typing, space is freed, and
// Esc stores every byte.
TEST(Reliability, AFullDiskWhileTypingThenSpaceFreedAndEsc) {
  PtySession pty;
  const std::string date = TodayEntryDate();
  // Three pages: the index, the entry (4000 bytes, so the page is nearly full) and a
  // filler that takes the last one.
  if (mount("tmpfs", pty.Dir().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=12k,mode=0700") != 0) {
    QY_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{pty.Dir()};
  const std::string old(4000, 'o');
  pty.WriteFile(kIndex, date + "\r\n");
  pty.WriteFile(date, old);
  pty.WriteFile("filler", std::string(4096, 'f'));
  ASSERT_EQ(pty.ReadFile("filler")->size(), 4096u) << "the tmpfs took less than asked";

  ASSERT_TRUE(StartAtMenu(pty));
  pty.Send("w");
  ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
  pty.Send("y");
  ASSERT_TRUE(pty.WaitForText(18, 18, texts::kExistingFile));
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  const std::string text = Letters(600);
  ASSERT_TRUE(Type(pty, text));
  ASSERT_TRUE(pty.WaitForText(25, 1, "Disk full: not saved yet. Keep typing; Esc tries again."));
  const std::string partial = pty.ReadFile(date).value_or("");
  EXPECT_LT(partial.size(), old.size() + 512);
  EXPECT_EQ(partial, old + text.substr(0, partial.size() - old.size()));

  ASSERT_EQ(unlink((pty.Dir() + "/filler").c_str()), 0);
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  EXPECT_EQ(pty.ReadFile(date), old + text);
  EXPECT_EQ(pty.ReadFile(kIndex), date + "\r\n");
  EXPECT_TRUE(RescueFiles(pty).empty());
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_TRUE(QuitFromMenu(pty));
}

// A stop from outside while typing hands the terminal back (cooked again) and stops the
// program; continued, it is in raw mode again with the whole screen redrawn, and typing
// goes on where it was.
TEST(Reliability, StoppedAndContinuedWhileTypingTheTerminalComesBackWhole) {
  const std::string date = TodayEntryDate();
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(StartTyping(pty));
  const std::string first = Letters(30);
  ASSERT_TRUE(Type(pty, first));

  // The pty as the program sees it.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/fd/0", static_cast<int>(pty.Pid()));
  const int tty = open(link, O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tty, 0) << strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{tty};
  auto state = [&] {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pty.Pid()));
    std::ifstream in(path);
    std::string pid, name, letter;
    in >> pid >> name >> letter;
    return letter;
  };
  auto cooked = [&] {
    termios now{};
    return tcgetattr(tty, &now) == 0 && (now.c_lflag & ICANON) && (now.c_lflag & ECHO);
  };

  pty.Kill(SIGTSTP);
  ASSERT_TRUE(pty.WaitFor([&] { return state() == "T"; }, "the program stopping"));
  EXPECT_TRUE(cooked()) << "the terminal handed back while stopped";
  pty.Settle();
  const size_t mark = pty.Raw().size();
  pty.Kill(SIGCONT);
  ASSERT_TRUE(pty.WaitFor(
      [&] {
        const std::string since = pty.RawSince(mark);
        return since.find("Enter Text Now") != std::string::npos &&
               since.find(first) != std::string::npos;
      },
      "the whole screen redrawn"));
  EXPECT_FALSE(cooked()) << "raw mode again";
  EXPECT_EQ(pty.Text(22, 23, static_cast<int>(texts::kEnterTextNow.size())), texts::kEnterTextNow);
  EXPECT_EQ(pty.Text(5, 1, 30), first);

  const std::string second = Letters(20);
  ASSERT_TRUE(Type(pty, second, first.size()));
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  EXPECT_EQ(pty.ReadFile(date), first + second);
}

// Two diaries at once in one directory, as in two terminal windows: the entry the
// first one is writing is refused to the second with "Permission denied"; once the
// first has saved, the second appends behind it, and the index lists the date once.
TEST(Reliability, TwoDiariesInOneDirectory) {
  const std::string date = TodayEntryDate();
  PtySession first;
  PtySession second;
  ASSERT_TRUE(StartAtMenu(first));
  ASSERT_TRUE(StartTyping(first));
  ASSERT_TRUE(Type(first, "first"));

  // The second one runs in the first one's directory.
  ASSERT_TRUE(
      StartAtMenu(second, {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", first.Dir(), QY_BINARY}));
  second.Send("w");
  ASSERT_TRUE(second.WaitForText(13, 31, texts::kIsThisCorrect));
  second.Send("y");
  ASSERT_TRUE(second.WaitForText(18, 18, texts::kExistingFile));
  ASSERT_TRUE(second.WaitForText(12, 33, "Permission denied"));
  // What it means, below it, centred as the writer's notes are.
  const std::string held = "Another diary is writing this date now.";
  EXPECT_TRUE(second.WaitForText(15, static_cast<int>(80 - held.size()) / 2 + 1, held));
  const std::string again = "Try again once it has saved.";
  EXPECT_TRUE(second.WaitForText(16, static_cast<int>(80 - again.size()) / 2 + 1, again));
  second.Send("k");
  ASSERT_TRUE(second.WaitForText(16, 25, texts::kMenuPrompt));

  first.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(first.WaitForText(12, 33, texts::kFileSaved));
  first.Send("k");
  ASSERT_TRUE(first.WaitForText(16, 25, texts::kMenuPrompt));

  ASSERT_TRUE(StartTyping(second));
  ASSERT_TRUE(Type(second, "second"));
  second.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(second.WaitForText(12, 33, texts::kFileSaved));

  EXPECT_EQ(first.ReadFile(date), "firstsecond");
  EXPECT_EQ(first.ReadFile(kIndex), date + "\r\n");
}

// Whether files' permission bits bind the program: for root only without the power to
// override them. Answers the command prefix that runs the diary so, or none.
std::optional<std::vector<std::string>> BoundByPermissions(std::string& why) {
  if (geteuid() != 0) return std::vector<std::string>{};
  const char* setpriv = "/usr/bin/setpriv";
  if (access(setpriv, X_OK) != 0) {
    why = "setpriv is not installed";
    return std::nullopt;
  }
  const std::vector<std::string> prefix = {setpriv,
                                           "--bounding-set=-dac_override,-dac_read_search"};
  // Tried once on a file of mode 0444.
  char pattern[] = "/tmp/qy-perm-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) {
    why = "mkstemp failed";
    return std::nullopt;
  }
  close(fd);
  chmod(pattern, 0444);
  const pid_t child = fork();
  if (child == 0) {
    execl(setpriv, setpriv, "--bounding-set=-dac_override,-dac_read_search", "/usr/bin/test", "-w",
          pattern, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  unlink(pattern);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
    why = "the power to override file permissions cannot be dropped here";
    return std::nullopt;
  }
  return prefix;
}

// Files the diary may not touch, with the power to override permissions dropped: each
// refusal shows its screen, nothing on disk changes, and the menu comes back.
TEST(Reliability, FilesTheDiaryMayNotTouchAreRefusedOnTheirScreens) {
  std::string why;
  const auto prefix = BoundByPermissions(why);
  if (!prefix) QY_SKIP() << why;
  const std::string date = TodayEntryDate();
  struct Case {
    const char* name;
    char letter;
    std::map<std::string, std::pair<std::string, mode_t>> files;
    mode_t dir_mode;
    int row, column;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a read-only entry",
       'w',
       {{kIndex, {date + "\r\n", 0644}}, {date, {"old ", 0444}}},
       0700,
       12,
       33,
       "Path/File access error"},
      {"a read-only index and a new date",
       'w',
       {{kIndex, {"01-01-93\r\n", 0444}}},
       0700,
       12,
       33,
       "Path/File access error"},
      {"a read-only data directory", 'w', {}, 0500, 12, 33, "Path/File access error"},
      // The index takes the date, the directory refuses the entry: the line goes again,
      // and the end mark it had replaced comes back.
      {"a read-only data directory, a writable index and a new date",
       'w',
       {{kIndex, {"01-01-93\r\n\x1a", 0644}}},
       0500,
       12,
       33,
       "Path/File access error"},
      {"an unreadable entry",
       'r',
       {{kIndex, {date + "\r\n", 0644}}, {date, {"secret", 0200}}},
       0700,
       12,
       33,
       texts::kFileNotFound},
      {"an unreadable index",
       'l',
       {{kIndex, {date + "\r\n", 0200}}},
       0700,
       12,
       23,
       texts::kNoDatesOnFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession pty;
    for (const auto& [name, content] : c.files) {
      pty.WriteFile(name, content.first);
      chmod((pty.Dir() + "/" + name).c_str(), content.second);
    }
    chmod(pty.Dir().c_str(), c.dir_mode);
    std::vector<std::string> argv = *prefix;
    argv.push_back(QY_BINARY);
    ASSERT_TRUE(StartAtMenu(pty, argv));
    pty.Send(std::string(1, c.letter));
    if (c.letter != 'l') {
      ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
      pty.Send("y");
    }
    ASSERT_TRUE(pty.WaitForText(c.row, c.column, c.shown));
    pty.Send("k");
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    chmod(pty.Dir().c_str(), 0700);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pty.Dir())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), c.files.size()) << "a file was created";
    for (const auto& [name, content] : c.files) {
      chmod((pty.Dir() + "/" + name).c_str(), 0600);
      EXPECT_EQ(pty.ReadFile(name), content.first) << name;
    }
    EXPECT_TRUE(QuitFromMenu(pty));
  }
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

// A symbolic link out of the data directory, as the entry or as the index: the writer
// refuses it on its failure screen and nothing outside changes.
TEST(Reliability, LinksOutOfTheDirectoryAreRefused) {
  const std::string date = TodayEntryDate();
  for (const bool index_linked : {false, true}) {
    SCOPED_TRACE(index_linked ? "the index" : "the entry");
    PtySession pty;
    const test::TempDir outside_dir("qy-outside");
    const std::string outside = outside_dir.PathOf("t");
    { std::ofstream(outside, std::ios::binary) << "outside"; }
    if (index_linked) {
      ASSERT_EQ(symlink(outside.c_str(), (pty.Dir() + "/" + kIndex).c_str()), 0);
    } else {
      pty.WriteFile(kIndex, date + "\r\n");
      ASSERT_EQ(symlink(outside.c_str(), (pty.Dir() + "/" + date).c_str()), 0);
    }
    ASSERT_TRUE(StartAtMenu(pty));
    pty.Send("w");
    ASSERT_TRUE(pty.WaitForText(13, 31, texts::kIsThisCorrect));
    pty.Send("y");
    EXPECT_TRUE(pty.WaitForText(12, 33, "Path/File access error"));
    pty.Send("k");
    ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    EXPECT_TRUE(QuitFromMenu(pty));
  }
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

// SIGKILL gives the diary no chance to write anything: what is in the entry then is what
// the pauses and the one-second bound wrote before it.
TEST(Reliability, AKillLosesAtMostTheLastSecondsKeys) {
  using Clock = std::chrono::steady_clock;
  const std::string date = TodayEntryDate();
  {
    SCOPED_TRACE("killed after a pause just over half a second");
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    ASSERT_TRUE(StartTyping(pty));
    const std::string typed = "every byte typed before the pause";
    ASSERT_TRUE(Type(pty, typed));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    pty.Kill(SIGKILL);
    pty.WaitExit();
    EXPECT_EQ(pty.ReadFile(date), typed);
    EXPECT_EQ(pty.ReadFile(kIndex), date + "\r\n");
  }
  {
    SCOPED_TRACE("killed while keys come every 25 ms, with no pause");
    PtySession pty;
    ASSERT_TRUE(StartAtMenu(pty));
    ASSERT_TRUE(StartTyping(pty));
    std::string typed;
    std::vector<Clock::time_point> sent;
    const auto until = Clock::now() + std::chrono::milliseconds(3200);
    while (Clock::now() < until) {
      typed.push_back(static_cast<char>('a' + typed.size() % 26));
      pty.Send(typed.substr(typed.size() - 1));
      sent.push_back(Clock::now());
      pty.Pump(25);
      std::this_thread::sleep_until(sent.back() + std::chrono::milliseconds(25));
    }
    pty.Kill(SIGKILL);
    const auto killed = Clock::now();
    pty.WaitExit();
    const std::string stored = pty.ReadFile(date).value_or("");
    ASSERT_LE(stored.size(), typed.size());
    EXPECT_EQ(stored, typed.substr(0, stored.size())) << "not a prefix of what was typed";
    // The keys sent in the last second before the kill (and 100 ms for the machine).
    size_t recent = 0;
    for (const auto& at : sent) recent += killed - at <= std::chrono::milliseconds(1100) ? 1 : 0;
    EXPECT_LE(typed.size() - stored.size(), recent)
        << stored.size() << " of " << typed.size() << " bytes stored";
    std::printf(
        "[ figures  ] killed while typing: %zu of %zu keys stored, %zu sent in the last 1.1 s\n",
        stored.size(), typed.size(), recent);
  }
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

// A user with no usable home (nobody, HOME unset, a passwd home that does not exist):
// the bytes the entry will not take go to the temporary directory, and the screen says
// where.
TEST(Reliability, WithNoUsableHomeTheRescueFileGoesToTheTemporaryDirectory) {
  if (geteuid() != 0) QY_SKIP() << "needs root to run the diary as nobody";
  const char* setpriv = "/usr/bin/setpriv";
  if (access(setpriv, X_OK) != 0) QY_SKIP() << "setpriv is not installed";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) QY_SKIP() << "no user nobody";
  struct stat home {};
  if (nobody->pw_dir != nullptr && stat(nobody->pw_dir, &home) == 0) {
    QY_SKIP() << "nobody has a home directory here";
  }
  const std::string date = TodayEntryDate();
  const std::string text = Letters(700);
  PtySession pty;
  pty.SetEnv("HOME", std::nullopt);
  pty.SetEnv("TMPDIR", std::nullopt);
  // The data directory is nobody's to write; the directories above it let nobody pass.
  chmod(std::filesystem::path(pty.Dir()).parent_path().c_str(), 0711);
  ASSERT_EQ(chown(pty.Dir().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The file-size limit is set before the change of user (root may not set it on
  // another user's process here).
  if (access("/usr/bin/prlimit", X_OK) != 0) QY_SKIP() << "prlimit is not installed";
  ASSERT_TRUE(
      StartAtMenu(pty, {"/usr/bin/prlimit", "--fsize=600:unlimited", setpriv,
                        "--reuid=" + std::to_string(nobody->pw_uid),
                        "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", QY_BINARY}));
  ASSERT_TRUE(StartTyping(pty));
  ASSERT_TRUE(Type(pty, text));
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, "Disk full"));
  const std::string prefix = "/tmp/quillory-rescue-" + date + "-";
  std::string path;
  ASSERT_TRUE(pty.WaitFor(
      [&] {
        const std::string row = pty.RowText(17);
        const size_t at = row.find(prefix);
        if (pty.RowText(15).find("The last 100 typed bytes could not be stored in the entry;") ==
                std::string::npos ||
            at == std::string::npos) {
          return false;
        }
        path = row.substr(at, row.find(' ', at) - at);
        return true;
      },
      "the message naming the rescue file in /tmp"));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text.substr(600));
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_uid, nobody->pw_uid);
  std::filesystem::remove(path);
  EXPECT_EQ(pty.ReadFile(date), text.substr(0, 600));
  EXPECT_TRUE(QuitFromMenu(pty));
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

// Text pasted from other programs keeps its meaning: what code page 437 lacks is stored
// and echoed in its nearest form; a character with no such form rings the bell once and
// stores nothing.
TEST(Reliability, CharactersCodePage437LacksAreStoredInTheirNearestForm) {
  const std::string date = TodayEntryDate();
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(StartTyping(pty));
  const int bells = pty.BellCount();
  pty.Send("it\u2019s \u201cfine\u201d \u2013 5\u20ac");
  const std::string stored = "it's \"fine\" - 5EUR";
  ASSERT_TRUE(pty.WaitForText(5, 1, stored));
  pty.Send("\u4e2d");
  ASSERT_TRUE(pty.WaitForBells(bells + 1));
  pty.Send("!");
  ASSERT_TRUE(pty.WaitForText(5, 1, stored + "!"));
  pty.Settle(400);
  EXPECT_EQ(pty.BellCount(), bells + 1);
  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  EXPECT_EQ(pty.ReadFile(date), stored + "!");
}

}  // namespace
}  // namespace qy::e2e
