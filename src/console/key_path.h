// The typing path's map: the places a typed key passes, from the wake to its echo and on
// to the next wait, in the order it runs, and every function that is laid out at each.
// docs/architecture.md ("The typing path") tells what the path is tuned for and how it
// is measured; tests/platform/key_path_test.cpp checks the built program against the
// list below.
//
// A function on the path goes in a section whose name gives its place
// (QY_KEY_PATH(QY_PLACE_...)); the link sorts those sections by name, so the path's
// code lies together and in that order (on two pages up to the echo). After the sleep
// between keys each page of code a key touches was measured at about 800 cycles, each
// line of code or data at about 100, so the echo comes sooner the fewer of them it
// needs. The same functions are compiled for speed (hot). Places 1x run up to the
// echo's write, 3x after it.
#pragma once

#include <string_view>

// The places, in the order a key passes them.
#define QY_PLACE_WAIT "10"     // the sleep (in read, or in poll) and the wake
#define QY_PLACE_READ "11"     // the input taken, and what is asked for before a read
#define QY_PLACE_DELIVER "12"  // the decoded keys handed on
#define QY_PLACE_QUEUE "13"    // the console's type-ahead queue takes a key
#define QY_PLACE_TAKE "14"     // the writer's wait returns with it
#define QY_PLACE_WRITER "15"   // the writer's loop
#define QY_PLACE_PRINT "17"    // the screen model prints it
#define QY_PLACE_PRESENT "18"  // the terminal presents the model
#define QY_PLACE_PAINT "19"    // the painter's typed-key way
#define QY_PLACE_ECHO "20"     // the echo's write
#define QY_PLACE_CLOCK "30"    // after the echo: the clocks and the wait's turn
#define QY_PLACE_STORE "31"    // the file layer stores the key

#define QY_KEY_PATH(place) [[gnu::hot, gnu::section(".text.sorted.qy_key." place)]]

// What every start runs outside the diary's own layers (the command line is read before
// anything else), placed beside the key path rather than among the commands' code.
#define QY_START_PATH [[gnu::section(".text.sorted.qy_start")]]

namespace qy {

// One function on the path: its place and its name as the symbol table shows it
// (demangled, without its parameters).
struct KeyPathStop {
  std::string_view place;
  std::string_view function;
  bool may_be_inlined = false;  // small enough that an optimised build leaves no copy
};

// Every function marked QY_KEY_PATH, by place. Within a place the link keeps the order
// of its input files, so the list's order there is not a promise.
inline constexpr KeyPathStop kKeyPath[] = {
    {QY_PLACE_WAIT, "qy::TtyTerminal::Wait"},
    {QY_PLACE_WAIT, "qy::SignalWatch::SleepInRead"},
    {QY_PLACE_READ, "qy::TtyTerminal::TakeInput"},
    {QY_PLACE_READ, "qy::SignalWatch::TerminatePending"},
    {QY_PLACE_DELIVER, "qy::TtyTerminal::Deliver"},
    {QY_PLACE_QUEUE, "qy::Console::KeyWentDown"},
    {QY_PLACE_TAKE, "qy::Console::WaitFor"},
    {QY_PLACE_WRITER, "qy::(anonymous namespace)::TypeEntry"},
    {QY_PLACE_PRINT, "qy::Screen::CurrentBlank"},
    {QY_PLACE_PRINT, "qy::Screen::PrintGlyph"},
    {QY_PLACE_PRINT, "qy::Screen::PrintRun"},
    {QY_PLACE_PRINT, "qy::Screen::PrintText"},
    {QY_PLACE_PRESENT, "qy::TtyTerminal::Present"},
    {QY_PLACE_PAINT, "qy::PainterCore::PenDraws"},
    {QY_PLACE_PAINT, "qy::PainterCore::TypedKey"},
    {QY_PLACE_PAINT, "qy::ScreenPainter::Paint"},
    {QY_PLACE_ECHO, "qy::(anonymous namespace)::WriteAll", true},
    {QY_PLACE_ECHO, "qy::TtyTerminal::Write"},
    {QY_PLACE_CLOCK, "qy::TtyTerminal::NowMs", true},
    {QY_PLACE_CLOCK, "qy::SystemClock::NowMs"},
    {QY_PLACE_CLOCK, "qy::Console::AwaitKey"},
    {QY_PLACE_STORE, "qy::Files::IsOpen"},
    {QY_PLACE_STORE, "qy::Files::Open"},
    {QY_PLACE_STORE, "qy::Files::OpenChannel"},
    {QY_PLACE_STORE, "qy::Files::Stalled"},
    {QY_PLACE_STORE, "qy::Files::WritingChannel"},
    {QY_PLACE_STORE, "qy::Files::WriteText"},
};

// The echo's place: the functions before it and it make the way to the echo.
inline constexpr std::string_view kKeyPathEcho = QY_PLACE_ECHO;

// Asks for the cache line at `at` without waiting for it (and without a fault where it
// is no memory). Used once input is known to be there, before the read that takes it:
// the lines the echo is going to need come in while the kernel copies the bytes,
// instead of one after another as the path meets them.
inline void WarmLine(const void* at) { __builtin_prefetch(at, 1, 3); }

}  // namespace qy
