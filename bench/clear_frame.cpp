// The cost of the writer's last screen: a text area full of typed lines cleared for the
// frame of hearts with "File saved.", in the screen model and the painter, counted by
// callgrind between two client requests (run it under valgrind --tool=callgrind
// --collect-atstart=no; outside valgrind the requests do nothing). Prints the bytes the
// painter sent for that screen. Arguments: the terminal type, "all" or "paint", "cold"
// or "warm".
#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/furniture.h"
#include "platform/tty_terminal.h"

namespace {

// The console is driven directly; the painter is called by hand.
class NoTerminal : public qy::Terminal {
 public:
  void Present(qy::Screen&) override {}
  void Wait(int64_t, qy::KeySink&) override {}
  void Bell() override {}
};

class NoClock : public qy::Clock {
 public:
  int64_t NowMs() override { return 0; }
  qy::CivilDate Today() override { return {}; }
};

std::string Line(int n) {
  std::string line = "line " + std::to_string(n) + " ";
  while (line.size() < 59)
    line += static_cast<char>('a' + (line.size() + static_cast<size_t>(n)) % 26);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string term = argc > 1 ? argv[1] : "xterm-256color";
  qy::TerminalProfile profile;
  std::string error;
  if (!qy::ReadTerminalProfile(term, "C.UTF-8", profile, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Which part is counted: "all" (the model and the painter) or "paint" (the painter
  // alone); "warm" first goes through the same screens once uncounted, so the painter
  // has made the addresses it needs.
  const std::string part = argc > 2 ? argv[2] : "all";
  const bool warm = argc > 3 && std::string(argv[3]) == "warm";
  NoTerminal terminal;
  NoClock clock;
  qy::Console console(terminal, clock);
  qy::Screen& screen = console.screen();
  qy::ScreenPainter painter(profile.codes);
  std::string out;
  for (int pass = warm ? 0 : 1; pass <= 1; ++pass) {
    const bool counted = pass == 1;
    // The writer's screen with its text area typed full and scrolled, as painted.
    console.SetColour(12, 0);
    console.SetPrintRegion(1, 24);
    console.ClearScreen();
    console.MoveCursor(22, 23);
    console.PrintText("Enter Text Now ... Press <esc> To Save.");
    qy::TitleLine(console);
    console.SetPrintRegion(1, 21);
    console.MoveCursor(5, 1);
    for (int line = 1; line <= 30; ++line) {
      console.PrintText(Line(line), qy::Ending::Stay);
      painter.Paint(screen, out);
      screen.Clean();
      console.PrintText("\r", qy::Ending::Stay);
      painter.Paint(screen, out);
      screen.Clean();
    }
    out.clear();
    // Esc: the writer's last screen.
    if (counted && part == "all") CALLGRIND_TOGGLE_COLLECT;
    console.ClearScreen();
    console.SetUnderlineCursor();
    console.SetPrintRegion(1, 24);
    console.ClearScreen();
    qy::HeartFrame(console);
    console.MoveCursor(12, 33);
    console.PrintText("File saved.");
    console.MoveCursor(13, 33);
    console.PrintText("Press a key....");
    console.SetUnderlineCursor();
    if (counted && part == "paint") CALLGRIND_TOGGLE_COLLECT;
    painter.Paint(screen, out);
    screen.Clean();
    if (counted) CALLGRIND_TOGGLE_COLLECT;
  }
  std::printf("%zu\n", out.size());
  return 0;
}
