// The diary in real terminals (xterm, rxvt-unicode) on a virtual X display (Xvfb),
// typed into with xdotool as a user would. In xterm the keys that terminals send in the
// forms most easily misread (Alt with Backspace, Alt with F1, the keypad's Up with Num
// Lock off, F1, a lone Esc) are checked through what the user keeps, the entry's
// bytes, and the exit status. In both, screenshots (xwd) show the cursor in the writer
// and a shell prompt after Quit with nothing left behind: no stray character, no
// cursor in the diary's colour. Skipped, with a message, where a program is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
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

#include "console/screen.h"
#include "e2e/expected_screen.h"
#include "support/diary_texts.h"
#include "support/skip.h"

extern char** environ;

namespace qy::e2e {
namespace {

namespace fs = std::filesystem;

// Generous, for a loaded machine: nothing here waits longer than it must, since every
// wait polls for the thing it waits for.
constexpr auto kLongWait = std::chrono::seconds(30);
constexpr auto kKeyGap = std::chrono::milliseconds(250);
// Both terminals draw their own background in a border of 2 pixels around the cells;
// a margin of 3 keeps it out of what a screenshot is searched in.
constexpr int kBorder = 3;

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

// A screenshot of one window, read from xwd's file: a TrueColor picture of 24 or 32
// bits a pixel, as Xvfb's 24-bit screen gives.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row

  static std::optional<Picture> FromXwd(const std::string& bytes) {
    auto card = [&](size_t field) -> uint32_t {
      const size_t at = field * 4;
      if (at + 4 > bytes.size()) return 0;
      uint32_t value = 0;
      for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
      return value;
    };
    const uint32_t header = card(0), format = card(2), width = card(4), height = card(5);
    const uint32_t byte_order = card(7), bits = card(11), line = card(12);
    const uint32_t masks[3] = {card(14), card(15), card(16)};
    const uint32_t colours = card(19);
    const size_t data = header + static_cast<size_t>(colours) * 12;
    if (format != 2 || (bits != 32 && bits != 24) || width == 0 || width > 10000 ||
        data + static_cast<size_t>(line) * height > bytes.size())
      return std::nullopt;
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const size_t at = data + static_cast<size_t>(y) * line + x * (bits / 8);
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits / 8; ++i) {
          const uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
          value |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (bits / 8 - 1 - i));
        }
        uint32_t rgb = 0;
        for (const uint32_t mask : masks) {
          const int shift = mask == 0 ? 0 : std::countr_zero(mask);
          rgb = rgb << 8 | ((value & mask) >> shift & 0xff);
        }
        picture.pixels.push_back(rgb);
      }
    }
    return picture;
  }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // How many pixels in [x0, x1) x [y0, y1) pass `test`.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) const {
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) count += test(At(x, y));
    return count;
  }
};

// The diary's working colour, light red (ff5f5f), as the terminal draws it.
bool LightRed(uint32_t rgb) {
  const int r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
  return r > 200 && g > 60 && g < 140 && b > 60 && b < 140;
}
bool Lit(uint32_t rgb) {
  return (rgb >> 16 & 0xff) > 60 || (rgb >> 8 & 0xff) > 60 || (rgb & 0xff) > 60;
}

class RealTerminal : public ::testing::Test {
 protected:
  explicit RealTerminal(std::string terminal) : terminal_name_(std::move(terminal)) {}

  void SetUp() override {
    for (const std::string& name : {std::string("Xvfb"), terminal_name_, std::string("xdotool")}) {
      const auto found = FindProgram(name);
      if (!found) QY_SKIP() << name << " not found (tools/setup.sh test installs it)";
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

  // StartDiary, with a fresh display when the terminal could not open the one it was
  // given (seen a few times in a hundred runs beside other suites that start displays
  // too): xterm says "Can't open display", rxvt "can't open display".
  ::testing::AssertionResult StartDiaryOnADisplay() {
    ::testing::AssertionResult started = StartDiary();
    for (int attempt = 1; !started && attempt < 3; ++attempt) {
      const std::string said = ReadWhole(root_ / "xterm.log").value_or("");
      if (said.find("an't open display") == std::string::npos) break;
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

  // The terminal as Debian ships it (TERM=xterm, TERM=rxvt-unicode-256color), 80 x 25
  // (rxvt without its scroll bar), running the diary in its data folder; the diary's
  // exit status is kept in a file beside it. Enter then clears the window and brings a
  // shell prompt ("$ ").
  ::testing::AssertionResult StartDiary() {
    const std::string script =
        "cd \"$1\" && \"$2\"; echo $? > \"$3\"; read line; printf '\\033[H\\033[2J';"
        " PS1='$ ' exec /bin/sh";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root_ / "xterm.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {programs_[1], "-geometry", "80x25"};
    if (terminal_name_ == "urxvt") argv.push_back("+sb");
    for (const std::string& arg :
         {std::string("-e"), std::string("/bin/sh"), std::string("-c"), script, std::string("sh"),
          (root_ / "data").string(), std::string(QY_BINARY), (root_ / "status").string()})
      argv.push_back(arg);
    terminal_ = Child(argv, Environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (terminal_.Pid() <= 0)
      return ::testing::AssertionFailure() << terminal_name_ << " did not start";
    // The window, once mapped, gets the keyboard's focus (there is no window manager).
    std::string window;
    const bool mapped = WaitUntil(
        [&] {
          window = Xdotool({"search", "--onlyvisible", "--pid", std::to_string(terminal_.Pid())});
          return !window.empty() || !terminal_.Running();
        },
        kLongWait);
    if (!mapped || window.empty())
      return ::testing::AssertionFailure() << "no " << terminal_name_ << " window appeared";
    window_ = window.substr(0, window.find('\n'));
    Xdotool({"windowfocus", window_});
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

  // A screenshot of the terminal's window.
  std::optional<Picture> Screenshot() {
    const fs::path file = root_ / "window.xwd";
    const auto xwd = FindProgram("xwd");
    if (!xwd) return std::nullopt;
    Child run({*xwd, "-silent", "-id", window_, "-out", file.string()}, Environment());
    if (!run.Wait(kLongWait) || !WIFEXITED(run.Status()) || WEXITSTATUS(run.Status()) != 0)
      return std::nullopt;
    return Picture::FromXwd(ReadWhole(file).value_or(""));
  }

  // Screenshots, some 150 ms apart for up to 3 s, until one shows `seen`: a blinking
  // cursor shows in some of them.
  bool SeenWithin(const std::function<bool(const Picture&)>& seen) {
    for (int shot = 0; shot < 20; ++shot) {
      const auto picture = Screenshot();
      if (picture && seen(*picture)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return false;
  }

  std::string terminal_name_;
  std::string window_;
  std::vector<std::string> programs_;
  std::optional<test::TempDir> temp_;
  fs::path root_;
  std::string display_;
  Child server_;
  Child terminal_;
};

class RealXterm : public RealTerminal {
 protected:
  RealXterm() : RealTerminal("xterm") {}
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
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_ / "status"); }, kLongWait))
      << "the diary did not end";
  EXPECT_EQ(ReadWhole(root_ / "status"), "0\n");
  EXPECT_EQ(ReadWhole(root_ / "data" / "qydates.lst"), TodayEntryDate() + "\r\n");
}

}  // namespace
}  // namespace qy::e2e

namespace qy::e2e {
namespace {

class RealTerminals : public RealTerminal, public ::testing::WithParamInterface<const char*> {
 protected:
  RealTerminals() : RealTerminal(GetParam()) {}
};

// In the writer, after a few typed letters, the cursor shows in the cell after them
// (light red on the diary's black: each terminal's own cursor would be black there in
// its default colours). After Quit nothing is left behind: no character the diary's
// last controls left (rxvt showed the end of a colour reset ended by ESC backslash as
// "\"), and, once the window is cleared, the shell prompt's cursor is the terminal's
// own, not the diary's light red.
TEST_P(RealTerminals, TheCursorShowsInTheWriterAndThePromptComesBackClean) {
  if (!FindProgram("xwd")) QY_SKIP() << "xwd not found (tools/setup.sh test installs it)";
  ASSERT_TRUE(StartDiaryOnADisplay());
  ASSERT_TRUE(Screenshot()) << "no screenshot of the window";
  Key("space");
  Key("W");
  Key("y");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Entry()); }, kLongWait))
      << "the writer never opened the entry";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const char* key : {"a", "b", "c"}) Key(key);
  // Columns 4 to 6 of rows 1 to 10 hold nothing but the cursor, in column 4 of row 5.
  EXPECT_TRUE(SeenWithin([](const Picture& p) {
    const int cell = (p.width / kColumns) * (p.height / kRows);
    return p.Count(p.width * 3 / kColumns + kBorder, 0, p.width * 6 / kColumns,
                   p.height * 10 / kRows, LightRed) > cell / 3;
  })) << "no cursor after the typed letters";
  EXPECT_TRUE(WaitUntil([&] { return ReadWhole(Entry()) == "abc"; }, kLongWait));

  for (const char* key : {"Escape", "k", "q", "k"}) Key(key);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_ / "status"); }, kLongWait))
      << "the diary did not end";
  EXPECT_EQ(ReadWhole(root_ / "status"), "0\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The exit screen is blank black, the cursor in row 1, column 1, where xterm may
  // draw it in the colour of the cell under it: apart from a whole cursor there,
  // nothing is lit (inside the border that the terminal draws in its own background).
  auto picture = Screenshot();
  ASSERT_TRUE(picture);
  {
    const Picture& p = *picture;
    const int right = p.width - kBorder, bottom = p.height - kBorder;
    const int cell_width = p.width / kColumns, row_height = p.height / kRows;
    EXPECT_EQ(p.Count(kBorder + cell_width, kBorder, right, bottom, Lit), 0)
        << "something left on the exit screen";
    const int first_cell = p.Count(kBorder, kBorder, kBorder + cell_width - 1, row_height, Lit);
    const int whole = (cell_width - 1) * (row_height - kBorder);
    EXPECT_TRUE(first_cell == 0 || first_cell >= whole * 9 / 10)
        << "something other than the cursor in row 1, column 1: " << first_cell << " of " << whole
        << " pixels lit";
  }
  Key("Return");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the shell's prompt
  picture = Screenshot();
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->Count(0, 0, picture->width, picture->height / kRows, Lit), 0) << "no prompt";
  EXPECT_EQ(picture->Count(0, 0, picture->width, picture->height, LightRed), 0)
      << "the cursor is left in the diary's colour";
}

INSTANTIATE_TEST_SUITE_P(RealTerminals, RealTerminals, ::testing::Values("xterm", "urxvt"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param);
                         });

}  // namespace
}  // namespace qy::e2e
