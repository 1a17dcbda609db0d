// Longer than 500 lines: the tty's promises (raw mode and its return, the wait, the
// answers, signals, suspend) are tested on one real pty pair set up at the top.
#include "platform/tty_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/failure.h"
#include "console/keys.h"
#include "console/screen.h"
#include "platform/scoped_env.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using keys::Ext;
using test::ScopedEnv;

// A pseudo-terminal: the terminal layer runs on its slave side, the test plays the
// terminal emulator on the master side.
class Pty {
 public:
  // Rows come first, as in winsize. The default is the smallest size the terminal layer draws on.
  explicit Pty(unsigned short rows = 25, unsigned short columns = 80) {
    winsize size{rows, columns, 0, 0};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
  }
  ~Pty() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  int Slave() const { return slave_; }
  // Everything the program has written so far.
  std::string Drain() {
    std::string out;
    char bytes[4096];
    // Ends after 50 ms without output. An expected empty result therefore means silence for that
    // long, and output written in several pieces is still gathered into one string.
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      // A hang-up can wake poll with no data to read, so POLLIN is tested separately.
      if (poll(&ready, 1, 50) <= 0 || !(ready.revents & POLLIN)) break;
      const ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) break;
      out.append(bytes, static_cast<size_t>(got));
    }
    return out;
  }
  // Bytes the terminal sends: typed keys or answers.
  void Send(const std::string& bytes) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Resize(unsigned short rows, unsigned short columns) {
    winsize size{rows, columns, 0, 0};
    // Changes the size the slave reports. The tests raise SIGWINCH themselves afterwards, since
    // the pty is not set up as this process's controlling terminal.
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    // Marks the descriptor closed, so the destructor does not close the same number again after a
    // test has hung up early.
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

struct Keys : KeySink {
  void KeyWentDown(std::string_view code) override { keys.emplace_back(code); }
  std::vector<std::string> keys;
};

std::unique_ptr<TtyTerminal> OpenOn(Pty& pty, const std::string& term = "xterm-256color") {
  TtyOptions options;
  options.in_fd = pty.Slave();
  options.out_fd = pty.Slave();
  options.term = term;
  options.locale_name = "C.UTF-8";
  std::string error;
  auto terminal = TtyTerminal::Open(options, error);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // Callers must check for null before using the result.
  EXPECT_NE(terminal, nullptr) << error;
  return terminal;
}

// Waits in slices until a key arrives, so a fault fails the test instead of hanging it.
std::vector<std::string> WaitForKeys(TtyTerminal& terminal) {
  Keys sink;
  // Up to 20 slices of 250 ms, five seconds in all, ending at the first slice that brought a key.
  for (int slice = 0; slice < 20 && sink.keys.empty(); ++slice) terminal.Wait(250, sink);
  return sink.keys;
}

// Gives bytes sent to the pty time to arrive and be read; returns the keys among them.
std::vector<std::string> Settle(TtyTerminal& terminal) {
  Keys sink;
  // A single Wait with a limit: used where no key is expected, or where several keys sent together
  // must all be collected.
  terminal.Wait(300, sink);
  return sink.keys;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The answer to the last opening question. Sent alone it plays a terminal that knows neither the
// cursor style question nor the keyboard protocol.
const std::string kDeviceAttributes = "\x1b[?62;22c";

TEST(TtyTerminal, OpenRefusesWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TtyOptions options;
  options.in_fd = fds[0];
  options.out_fd = fds[1];
  // A valid name, so the refusal can only come from the descriptors, which are pipe ends.
  options.term = "xterm-256color";
  std::string error;
  EXPECT_EQ(TtyTerminal::Open(options, error), nullptr);
  EXPECT_NE(error.find("must be a terminal"), std::string::npos) << error;
  close(fds[0]);
  close(fds[1]);

  Pty pty;
  options.in_fd = options.out_fd = pty.Slave();
  options.term = "no-such-terminal";
  error.clear();
  EXPECT_EQ(TtyTerminal::Open(options, error), nullptr);
  EXPECT_NE(error.find("no-such-terminal"), std::string::npos) << error;
  // The name is checked before anything is written, so the user's screen is untouched when the
  // program cannot start.
  EXPECT_EQ(pty.Drain(), "") << "nothing drawn";
}

TEST(TtyTerminal, StartsInRawModeAndHandsTheTerminalBackAsFound) {
  Pty pty;
  // Taken before opening, as the reference for the comparison after Restore.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  // The cursor keys' mode (the keypad stays numeric), Alt as Esc, the cursor in light
  // red, then the questions: cursor style, keyboard protocol, and the device
  // attributes that every terminal answers last.
  EXPECT_EQ(pty.Drain(), "\x1b[?1h\x1b[?1036h\x1b]12;rgb:ff/5f/5f\a\x1bP$q q\x1b\\\x1b[?u\x1b[c");
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ISIG | ECHO | IEXTEN)) << "Ctrl-C and Ctrl-Z are keys";
  EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL)) << "Ctrl-S, Ctrl-Q and Enter arrive as bytes";
  EXPECT_FALSE(raw.c_oflag & OPOST);

  pty.Send(kDeviceAttributes);
  EXPECT_TRUE(Settle(*terminal).empty()) << "an answer is no key";
  Screen screen;
  // Puts the cursor somewhere definite and presents it, so the later check for the absence of a
  // cursor move has something to protect.
  screen.MoveCursor(10, 5);
  terminal->Present(screen);
  // Empties the pty so that the string below holds only what Restore sends.
  pty.Drain();

  terminal->Restore();
  const std::string handed_back = pty.Drain();
  EXPECT_TRUE(Contains(handed_back, "\x1b(B\x1b[m")) << "attributes off";
  EXPECT_TRUE(Contains(handed_back, "\x1b[?25h")) << "cursor visible";
  EXPECT_TRUE(Contains(handed_back, "\x1b[?1l")) << "cursor keys' mode off";
  EXPECT_FALSE(Contains(handed_back, "\x1b>")) << "the keypad's mode was never changed";
  EXPECT_TRUE(Contains(handed_back, "\x1b[?1036l"));
  EXPECT_TRUE(Contains(handed_back, "\x1b]112\a")) << "the terminal's own cursor colour";
  EXPECT_FALSE(Contains(handed_back, "H")) << "the cursor stays where the program left it";
  EXPECT_FALSE(Contains(handed_back, "\n"));
  EXPECT_FALSE(Contains(handed_back, " q")) << "the cursor shape was never changed";
  termios after{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  terminal->Restore();
  EXPECT_EQ(pty.Drain(), "") << "a second Restore does nothing";
}

// Where the terminal cannot put its own colour back (st ignores the cursor colour's
// reset; mlterm draws its underline cursor in the default foreground), the colour is
// asked for and changed only once the answer has come, and the answer is what the
// end sends back. An answer that is no plain colour's spelling changes nothing.
TEST(TtyTerminal, AColourThatCannotBeResetIsAskedForAndPutBackFromTheAnswer) {
  struct Case {
    const char* term;
    const char* question;
    std::string answer;
    const char* working;  // sent once the answer has come; empty: nothing sent
    const char* put_back;
  };
  const Case kCases[] = {
      {"st-256color", "\x1b]12;?\a", "\x1b]12;rgb:cccc/cccc/cccc\a", "\x1b]12;rgb:ff/5f/5f\a",
       "\x1b]12;rgb:cccc/cccc/cccc\a"},
      {"mlterm", "\x1b]10;?\a", "\x1b]10;rgb:0000/0000/0000\x1b\\", "\x1b]10;rgb:ff/5f/5f\a",
       "\x1b]10;rgb:0000/0000/0000\a"},
      {"st-256color", "\x1b]12;?\a", "\x1b]12;rgb:1/2;3\a", "", ""},
      {"st-256color", "\x1b]12;?\a", "\x1b]11;rgb:cccc/cccc/cccc\a", "", ""},  // another colour
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " answering " + ::testing::PrintToString(c.answer));
    Pty pty;
    auto terminal = OpenOn(pty, c.term);
    ASSERT_NE(terminal, nullptr);
    const std::string start = pty.Drain();
    EXPECT_TRUE(Contains(start, c.question)) << ::testing::PrintToString(start);
    EXPECT_FALSE(Contains(start, "rgb:ff/5f/5f")) << "no colour before the answer";
    pty.Send(c.answer + kDeviceAttributes);
    EXPECT_TRUE(Settle(*terminal).empty()) << "an answer is no key";
    EXPECT_EQ(pty.Drain(), c.working);
    terminal->Restore();
    const std::string handed_back = pty.Drain();
    if (*c.put_back != '\0') {
      EXPECT_TRUE(Contains(handed_back, c.put_back)) << ::testing::PrintToString(handed_back);
    } else {
      EXPECT_FALSE(Contains(handed_back, "\x1b]1")) << ::testing::PrintToString(handed_back);
    }
  }
}

TEST(TtyTerminal, PresentSendsOnlyWhatChanged) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send(kDeviceAttributes);
  pty.Drain();
  Screen screen;
  screen.SetColour(12, 0);
  screen.ClearScreen();
  screen.MoveCursor(12, 33);
  screen.PrintText(texts::kFileSaved, Ending::Stay);
  terminal->Present(screen);
  const std::string first = pty.Drain();
  EXPECT_TRUE(Contains(first, "\x1b[H\x1b[2J")) << "the first frame clears the terminal";
  EXPECT_TRUE(Contains(first, "\x1b[12;33H\x1b[38;5;203mFile saved.")) << first;
  EXPECT_FALSE(screen.AnyDirty());

  screen.PrintText("x", Ending::Stay);
  terminal->Present(screen);
  EXPECT_EQ(pty.Drain(), "x") << "a typed key in the next cell is one byte";
  terminal->Present(screen);
  EXPECT_EQ(pty.Drain(), "");

  screen.PrintText(Cp437FromUtf8("♥"), Ending::Stay);
  terminal->Present(screen);
  EXPECT_EQ(pty.Drain(), "\xe2\x99\xa5") << "code page 437 glyphs in UTF-8";

  terminal->Bell();
  EXPECT_EQ(pty.Drain(), "\a");
}

TEST(TtyTerminal, KeysAndAnswersFromTheTerminal) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Drain();
  pty.Send("x\x1b[A\x03\x1a\x13\x11\x1c\r\x7f\xc3\xa9\x1b[?1u" + kDeviceAttributes);
  const std::vector<std::string> expected = {
      "x", Ext(72), "\x03", "\x1a", "\x13", "\x11", "\x1c", "\r", "\b", std::string(1, '\x82')};
  EXPECT_EQ(Settle(*terminal), expected);
  EXPECT_TRUE(terminal->HasKittyKeyboard());
  // The protocol's disambiguation goes on at the answer and stays on: Esc and a
  // letter right after it are two keys, Alt with the letter is one.
  EXPECT_EQ(pty.Drain(), "\x1b[>1u");
  pty.Send("\x1b[27uw\x1b[119;3u\x1b[P");  // and F1 as the protocol sends it
  EXPECT_EQ(Settle(*terminal), (std::vector<std::string>{"\x1b", "w", Ext(17), Ext(59)}));

  terminal->ReportLoneModifiers(true);
  EXPECT_EQ(pty.Drain(), "\x1b[>29u");
  pty.Send("\x1b[57441;2u");  // Shift alone
  EXPECT_EQ(WaitForKeys(*terminal), std::vector<std::string>{""});
  terminal->ReportLoneModifiers(false);
  EXPECT_EQ(pty.Drain(), "\x1b[<u") << "back to disambiguation only";
  terminal->ReportLoneModifiers(true);
  pty.Drain();
  terminal->Restore();
  EXPECT_TRUE(Contains(pty.Drain(), "\x1b[<u\x1b[<u")) << "both levels are popped on the way out";
}

TEST(TtyTerminal, NoKeyboardProtocolWithoutItsAnswer) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Drain();
  pty.Send(kDeviceAttributes);
  Settle(*terminal);
  EXPECT_FALSE(terminal->HasKittyKeyboard());
  // Without the protocol's answer both calls must send nothing, as the terminal may not understand
  // the codes.
  terminal->ReportLoneModifiers(true);
  terminal->ReportLoneModifiers(false);
  EXPECT_EQ(pty.Drain(), "");
}

TEST(TtyTerminal, LoneEscAfterThePauseAndAltWithALetter) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send(kDeviceAttributes);
  // Esc may also begin a longer sequence, so it can be reported only once nothing has followed it
  // for a while. Sent together with a letter, as below, it counts as Alt.
  pty.Send("\x1b");
  EXPECT_EQ(WaitForKeys(*terminal), std::vector<std::string>{"\x1b"});
  pty.Send("\x1bw");
  EXPECT_EQ(WaitForKeys(*terminal), std::vector<std::string>{Ext(17)});
}

// A timed wait takes its whole time when what arrives gives no key (here an answer and
// a sequence that is no key), and no more: the time is read again after such a wake.
TEST(TtyTerminal, InputWithoutAKeyNeitherEndsATimedWaitNorStartsItAgain) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send(kDeviceAttributes + "\x1b[?1;2$y");
  Keys sink;
  const auto started = std::chrono::steady_clock::now();
  terminal->Wait(300, sink);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(sink.keys.empty());
  // The terminal counts whole milliseconds from a clock read that may fall just before
  // a millisecond ends, so its 300 can be 299 and a bit here.
  EXPECT_GE(took.count(), 298) << "the wake ended the wait";
  EXPECT_LT(took.count(), 550) << "the wait began again after the wake";
}

TEST(TtyTerminal, TheUsersCursorStyleComesBack) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "the terminal told its style" : "no answer");
    Pty pty;
    auto terminal = OpenOn(pty);
    ASSERT_NE(terminal, nullptr);
    // The answer names style 4, a steady underline, and must arrive before the device attributes,
    // in the order the questions were asked.
    pty.Send((answered ? std::string("\x1bP1$r4 q\x1b\\") : std::string()) + kDeviceAttributes);
    EXPECT_TRUE(Settle(*terminal).empty());
    Screen screen;
    screen.SetCursor(1, 0, 7);
    terminal->Present(screen);
    EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?25h\x1b[1 q")) << "a block cursor";
    screen.SetCursor(std::nullopt, 15);
    terminal->Present(screen);
    // The whole output is compared: the cursor is already visible, so only its shape is sent.
    EXPECT_EQ(pty.Drain(), "\x1b[3 q") << "an underline cursor";
    terminal->Restore();
    // With no style told, the profile's default reset, style 2, is used instead of 4.
    EXPECT_TRUE(Contains(pty.Drain(), answered ? "\x1b[4 q" : "\x1b[2 q"));
  }
}

TEST(TtyTerminal, TheToldCursorStyleComesBackEvenWhenTheShapeWasNeverChanged) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send("\x1bP1$r1 q\x1b\\" + kDeviceAttributes);
  Settle(*terminal);
  Screen screen;
  terminal->Present(screen);  // the cursor stays hidden: no shape is sent
  pty.Drain();
  terminal->Restore();
  // Showing the cursor again ("ESC [ ? 12 l" in xterm's entry) stops its blinking;
  // the told style puts the blinking block back.
  const std::string handed_back = pty.Drain();
  // The order matters: the style has to follow the code that shows the cursor, or the blinking it
  // asks for would be stopped again.
  EXPECT_TRUE(Contains(handed_back, "\x1b[?12l\x1b[?25h\x1b[1 q")) << handed_back;
}

TEST(TtyTerminal, HangUpAndTerminateSignalsEndTheProgram) {
  {
    Pty pty;
    auto terminal = OpenOn(pty);
    ASSERT_NE(terminal, nullptr);
    pty.CloseMaster();
    Keys sink;
    EXPECT_THROW(terminal->Wait(-1, sink), TerminalGone);
    Screen screen;
    EXPECT_THROW(terminal->Present(screen), TerminalGone);
  }
  for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(number);
    Pty pty;
    auto terminal = OpenOn(pty);
    ASSERT_NE(terminal, nullptr);
    // Keys that came with the signal are read before the end, and handed over (a
    // sequence cut short as well): a key that has been read is never lost.
    pty.Send(kDeviceAttributes + "ab\x1b");
    raise(number);  // caught: the handler only writes to the self-pipe
    Keys sink;
    EXPECT_THROW(terminal->Wait(-1, sink), TerminalGone);
    EXPECT_EQ(sink.keys, (std::vector<std::string>{"a", "b", "\x1b"}));
    terminal->Restore();
    EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1036l")) << "handed back after the signal";
  }
}

// Waiting for the next key, the terminal sleeps in the read itself: a timed wait still
// ends at its deadline, and a signal that comes while it sleeps is answered at once,
// not when the next key comes.
TEST(TtyTerminal, AWaitAsleepInTheReadEndsAtItsDeadlineAndOnASignal) {
  using std::chrono::milliseconds;
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send(kDeviceAttributes);
  EXPECT_TRUE(Settle(*terminal).empty());
  Screen screen;
  terminal->Present(screen);
  pty.Drain();
  Keys sink;
  const auto started = std::chrono::steady_clock::now();
  terminal->Wait(300, sink);
  const auto took =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(sink.keys.empty());
  EXPECT_GE(took.count(), 298);
  EXPECT_LT(took.count(), 550);

  // A resize while the wait has no deadline: the notice is drawn before any key comes
  // (the key only ends the wait, after two seconds at most).
  const pthread_t waiting = pthread_self();
  std::string drawn;
  bool noticed = false;
  std::thread resizer([&] {
    std::this_thread::sleep_for(milliseconds(100));
    pty.Resize(20, 60);
    pthread_kill(waiting, SIGWINCH);
    for (int look = 0; look < 40 && !noticed; ++look) {
      drawn += pty.Drain();
      noticed = Contains(drawn, "Please make the terminal at least 80 x 25");
    }
    pty.Send("k");
  });
  terminal->Wait(-1, sink);
  resizer.join();
  EXPECT_TRUE(noticed) << "the resize waited for the key: " << drawn;
  EXPECT_EQ(sink.keys, std::vector<std::string>{"k"});

  // A terminate signal while it sleeps ends the program (a key after three seconds
  // would only end a wait that missed it).
  std::atomic<bool> ended = false;
  std::thread ender([&] {
    std::this_thread::sleep_for(milliseconds(100));
    pthread_kill(waiting, SIGTERM);
    for (int slice = 0; slice < 300 && !ended; ++slice)
      std::this_thread::sleep_for(milliseconds(10));
    if (!ended) pty.Send("x");
  });
  EXPECT_THROW(terminal->Wait(-1, sink), TerminalGone);
  ended = true;
  ender.join();
  EXPECT_EQ(sink.keys, std::vector<std::string>{"k"}) << "no key was needed to end it";
}

// The wait's timer may still run when the program ends: its signal coming while the end
// waits for the terminal's answers must not cut that wait short, or the answers land in
// the shell's input.
TEST(TtyTerminal, TheEndWaitsForAnswersThroughATimersSignal) {
  using std::chrono::milliseconds;
  Pty pty;
  auto terminal = OpenOn(pty, "st-256color");
  ASSERT_NE(terminal, nullptr);
  EXPECT_TRUE(Contains(pty.Drain(), "\x1b]12;?\a"));
  const pthread_t ending = pthread_self();
  std::thread answerer([&] {
    std::this_thread::sleep_for(milliseconds(40));
    pthread_kill(ending, SIGALRM);
    std::this_thread::sleep_for(milliseconds(40));
    pty.Send(std::string("\x1b]12;rgb:cccc/cccc/cccc\a") + kDeviceAttributes);
  });
  terminal->Restore();
  answerer.join();
  // Whatever is left in the terminal's input would reach the shell.
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &raw), 0);
  pollfd left{pty.Slave(), POLLIN, 0};
  EXPECT_EQ(poll(&left, 1, 100), 0) << "an answer was left for the shell";
}

TEST(TtyTerminal, TooSmallAResizeShowsANoticeAndTheScreenComesBack) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send(kDeviceAttributes);
  Screen screen;
  screen.SetColour(12, 0);
  screen.ClearScreen();
  screen.MoveCursor(5, 5);
  screen.PrintText("Hello", Ending::Stay);
  terminal->Present(screen);
  pty.Drain();

  // Resize takes rows first, while the notice names columns first: 60 x 20.
  pty.Resize(20, 60);
  raise(SIGWINCH);
  Keys sink;
  // A limit of 0 handles the pending signal without pausing for keys.
  terminal->Wait(0, sink);
  EXPECT_TRUE(terminal->TooSmall());
  EXPECT_TRUE(Contains(pty.Drain(), "Please make the terminal at least 80 x 25 (it is 60 x 20)."));
  // The text still goes into the Screen while nothing is drawn; the redraw after the second resize
  // depends on that.
  screen.PrintText(" there", Ending::Stay);
  terminal->Present(screen);
  EXPECT_EQ(pty.Drain(), "") << "nothing drawn while too small";
  pty.Send("k");
  EXPECT_EQ(WaitForKeys(*terminal), std::vector<std::string>{"k"}) << "keys still come";

  pty.Resize(30, 100);
  raise(SIGWINCH);
  terminal->Wait(0, sink);
  EXPECT_FALSE(terminal->TooSmall());
  const std::string redrawn = pty.Drain();
  EXPECT_TRUE(Contains(redrawn, "\x1b[H\x1b[2J"));
  // The two prints come back as one run from column 5, because the redraw works from the cells and
  // not from the earlier calls.
  EXPECT_TRUE(Contains(redrawn, "\x1b[5;5H\x1b[38;5;203mHello there")) << redrawn;
}

TEST(TtyTerminal, ContinuedFromOutsideItTakesTheTerminalAgain) {
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Send(kDeviceAttributes);
  Screen screen;
  screen.MoveCursor(3, 3);
  screen.PrintText("abc", Ending::Stay);
  terminal->Present(screen);
  pty.Drain();
  // Something put the terminal back into cooked mode while the program was stopped.
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &cooked), 0);
  // Starts from the current raw settings and switches on just the flags that the resumed program
  // must clear again.
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &cooked), 0);
  // The process was never stopped; raising the signal alone sets off the recovery.
  raise(SIGCONT);
  Keys sink;
  terminal->Wait(0, sink);
  termios now{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &now), 0);
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG));
  const std::string redrawn = pty.Drain();
  EXPECT_TRUE(Contains(redrawn, "\x1b[?1h\x1b[?1036h\x1b]12;rgb:ff/5f/5f\a")) << "modes on again";
  // Wait redraws by itself, with no further Present. The unset colour is DOS 7, palette entry 248.
  EXPECT_TRUE(Contains(redrawn, "\x1b[3;3H\x1b[38;5;248mabc")) << redrawn;
}

TEST(TtyTerminal, EightColourTerminalAndPlainAsciiLocale) {
  Pty pty;
  TtyOptions options;
  options.in_fd = options.out_fd = pty.Slave();
  options.term = "linux";
  options.locale_name = "C";
  std::string error;
  auto terminal = TtyTerminal::Open(options, error);
  ASSERT_NE(terminal, nullptr) << error;
  EXPECT_EQ(pty.Drain(), "\x1b)0\x1b[?u\x1b[c")
      << "G1 made the line-drawing set; no keypad, Alt or cursor style controls here";
  pty.Send(kDeviceAttributes);
  Screen screen;
  screen.SetColour(12, 0);
  screen.PrintText(Cp437FromUtf8("♥─é"), Ending::Stay);
  terminal->Present(screen);
  const std::string out = pty.Drain();
  EXPECT_TRUE(Contains(out,
                       "\x1b[1m\x1b[31m*\x0eq\x0f"
                       "e"))
      << "bold red, line drawing, ASCII";
}

// NO_COLOR set and not empty: the tty sends the bright foregrounds bold and no colour
// code at all.
TEST(TtyTerminal, NoColourSendsNoColourCodes) {
  ScopedEnv env("NO_COLOR", "1");
  Pty pty;
  auto terminal = OpenOn(pty);
  ASSERT_NE(terminal, nullptr);
  pty.Drain();
  pty.Send(kDeviceAttributes);
  Screen screen;
  screen.SetColour(12, 1);
  screen.PrintText(Cp437FromUtf8("Hi"), Ending::Stay);
  screen.SetColour(3, 0);
  screen.PrintText(Cp437FromUtf8("yo"), Ending::Stay);
  terminal->Present(screen);
  const std::string out = pty.Drain();
  EXPECT_TRUE(Contains(out, "\x1b[1mHi")) << out;
  EXPECT_TRUE(Contains(out, "yo")) << out;
  // No SGR parameter from 30 to 49 or 90 to 107 (the colours).
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  int sgr_count = 0;
  for (auto at = std::sregex_iterator(out.begin(), out.end(), sgr); at != std::sregex_iterator();
       ++at) {
    ++sgr_count;
    std::stringstream parameters((*at)[1].str());
    for (std::string parameter; std::getline(parameters, parameter, ';');) {
      const int number = parameter.empty() ? 0 : std::stoi(parameter);
      EXPECT_FALSE((number >= 30 && number <= 49) || (number >= 90 && number <= 107))
          << "colour in " << at->str().substr(1);
    }
  }
  EXPECT_GT(sgr_count, 0);
}

}  // namespace
}  // namespace qy
