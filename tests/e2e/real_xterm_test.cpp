// The diary in a real xterm on a virtual X display (Xvfb), typed into with xdotool as
// a user would: the keys that terminals send in the forms most easily misread (Alt
// with Backspace, Alt with F1, the keypad's Up with Num Lock off, F1, a lone Esc) are
// checked through what the user keeps, the entry's bytes, and the exit status; no
// screenshot is read. Skipped, with a message, where Xvfb, xterm or xdotool is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/expected_screen.h"
#include "support/diary_texts.h"

extern char** environ;

namespace qy::e2e {
namespace {

namespace fs = std::filesystem;

// Generous, for a loaded machine: nothing here waits longer than it must, since every
// wait polls for the thing it waits for.
constexpr auto kLongWait = std::chrono::seconds(30);
constexpr auto kKeyGap = std::chrono::milliseconds(250);

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::optional<std::string> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A child process, ended (and reaped) when this goes out of scope.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0].c_str(), actions, nullptr, args.data(), envp.data()) != 0)
      pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGTERM);
    if (!Wait(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
  }
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(exited_, other.exited_);
    std::swap(status_, other.status_);
    return *this;
  }
  pid_t Pid() const { return pid_; }
  bool Running() {
    Reap();
    return pid_ > 0 && !exited_;
  }
  // Waits for the end; false if it is still running after `limit`.
  bool Wait(std::chrono::milliseconds limit) {
    return WaitUntil([&] { return !Running(); }, limit);
  }
  int Status() const { return status_; }

 private:
  void Reap() {
    if (pid_ <= 0 || exited_) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
  }
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

class RealXterm : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Xvfb", "xterm", "xdotool"}) {
      const auto found = FindProgram(name);
      if (!found) GTEST_SKIP() << name << " not found (tools/setup.sh test installs it)";
      programs_.push_back(*found);
    }
    temp_.emplace("qy-xterm");
    root_ = temp_->path();
    fs::create_directory(root_ / "data");
    fs::create_directory(root_ / "home");
    ASSERT_TRUE(StartDisplay());
  }

  void TearDown() override {
    terminal_ = Child();
    server_ = Child();
    if (temp_ && HasFailure()) {
      temp_->Keep();
      std::cout << "files kept in " << root_ << "\n";
    }
  }

  // Xvfb picks a free display number itself and tells it on a pipe (-displayfd), so
  // two runs side by side never meet; no TCP port is opened.
  ::testing::AssertionResult StartDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return ::testing::AssertionFailure() << "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string log = (root_ / "xvfb.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    server_ = Child({programs_[0], "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     "1024x768x24", "-nolisten", "tcp"},
                    {"PATH=/usr/bin:/bin"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd in{fds[0], POLLIN, 0};
      if (poll(&in, 1, 200) <= 0) continue;
      char bytes[32];
      const ssize_t got = read(fds[0], bytes, sizeof bytes);
      if (got <= 0) break;
      number.append(bytes, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      return ::testing::AssertionFailure()
             << "Xvfb told no display number: " << ReadWhole(log).value_or("");
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    // The number comes as the server starts; a client may still find it not taking
    // connections for a moment (xterm then ends at once: "Can't open display").
    const bool ready =
        WaitUntil([&] { return !Xdotool({"getdisplaygeometry"}).empty(); }, kLongWait);
    if (!ready)
      return ::testing::AssertionFailure() << "display " << display_ << " takes no client";
    return ::testing::AssertionSuccess();
  }

  // StartDiary, with a fresh display when xterm could not open the one it was given
  // (seen a few times in a hundred runs beside other suites that start displays too).
  ::testing::AssertionResult StartDiaryOnADisplay() {
    ::testing::AssertionResult started = StartDiary();
    for (int attempt = 1; !started && attempt < 3; ++attempt) {
      const std::string said = ReadWhole(root_ / "xterm.log").value_or("");
      if (said.find("Can't open display") == std::string::npos) break;
      std::cout << "xterm could not open " << display_ << "; a new display\n";
      terminal_ = Child();
      server_ = Child();
      started = StartDisplay();
      if (started) started = StartDiary();
    }
    return started;
  }

  std::vector<std::string> Environment() const {
    return {"DISPLAY=" + display_, "HOME=" + (root_ / "home").string(), "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  }

  // xterm as Debian ships it (TERM=xterm), 80 x 25, running the diary in its data
  // folder; the diary's exit status is kept in a file beside it.
  ::testing::AssertionResult StartDiary() {
    const std::string script = "cd \"$1\" && \"$2\"; echo $? > \"$3\"";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root_ / "xterm.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    terminal_ = Child({programs_[1], "-geometry", "80x25", "-e", "/bin/sh", "-c", script, "sh",
                       (root_ / "data").string(), QY_BINARY, (root_ / "status").string()},
                      Environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (terminal_.Pid() <= 0) return ::testing::AssertionFailure() << "xterm did not start";
    // The window, once mapped, gets the keyboard's focus (there is no window manager).
    std::string window;
    const bool mapped = WaitUntil(
        [&] {
          window = Xdotool({"search", "--onlyvisible", "--pid", std::to_string(terminal_.Pid())});
          return !window.empty() || !terminal_.Running();
        },
        kLongWait);
    if (!mapped || window.empty())
      return ::testing::AssertionFailure() << "no xterm window appeared";
    window = window.substr(0, window.find('\n'));
    Xdotool({"windowfocus", window});
    // The title comes up at once; the diary reads keys from then on. A key typed before
    // it has taken the terminal would still wait in the terminal's queue.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return ::testing::AssertionSuccess();
  }

  // Runs xdotool and returns what it printed.
  std::string Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), programs_[2]);
    int fds[2];
    if (pipe(fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    Child run(args, Environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char bytes[256];
    for (ssize_t got; (got = read(fds[0], bytes, sizeof bytes)) > 0;)
      out.append(bytes, static_cast<size_t>(got));
    close(fds[0]);
    run.Wait(kLongWait);
    return out;
  }

  // One key as the keyboard gives it, then a pause, so a lone Esc stands alone.
  void Key(const std::string& name) {
    Xdotool({"key", "--clearmodifiers", name});
    std::this_thread::sleep_for(kKeyGap);
  }

  fs::path Entry() const { return root_ / "data" / TodayEntryDate(); }

  std::vector<std::string> programs_;
  std::optional<test::TempDir> temp_;
  fs::path root_;
  std::string display_;
  Child server_;
  Child terminal_;
};

// Alt with Backspace leaves the writer typing and stores nothing; Alt with F1 stores
// 0 104, the keypad's Up with Num Lock off 0 72, F1 0 59; a lone Esc saves, and the
// diary then ends through its menu with status 0.
TEST_F(RealXterm, KeysThatAreEasilyMisreadStoreTheirPcCodes) {
  ASSERT_TRUE(StartDiaryOnADisplay());
  Key("space");  // ends the title's wait; the menu beeps at it
  Key("W");
  Key("y");  // today's date
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Entry()); }, kLongWait))
      << "the writer never opened the entry";
  // The writer takes keys once its screen is up, after its pause.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const char* key : {"a", "alt+BackSpace", "b", "alt+F1", "KP_Up", "F1", "c", "Escape"})
    Key(key);
  const std::string expected = std::string("ab") + '\0' + 'h' + '\0' + 'H' + '\0' + ';' + 'c';
  EXPECT_TRUE(WaitUntil([&] { return ReadWhole(Entry()) == expected; }, kLongWait))
      << "entry holds " << ::testing::PrintToString(ReadWhole(Entry()).value_or("(none)"));

  Key("k");  // answers texts::kPressAKey
  Key("q");
  Key("k");  // answers texts::kPressToQuit
  ASSERT_TRUE(terminal_.Wait(kLongWait)) << "the diary did not end";
  EXPECT_EQ(ReadWhole(root_ / "status"), "0\n");
  EXPECT_EQ(ReadWhole(root_ / "data" / "qydates.lst"), TodayEntryDate() + "\r\n");
}

}  // namespace
}  // namespace qy::e2e
