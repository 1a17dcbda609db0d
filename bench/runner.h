// What the benchmark runner's parts share: the options, the small helpers, the scratch
// directories, the start of a measured program, and the measurements themselves (each
// in a file of its own: measure_typing.cpp, measure_writing.cpp, measure_pages.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpu_pin.h"
#include "figures.h"
#include "file_layer_bench.h"
#include "pty_child.h"
#include "subjects.h"

namespace qy::bench {

inline constexpr int kWaitMs = 10000;
inline constexpr int kSlowWaitMs = 90000;  // under valgrind or strace
inline constexpr char kEsc[] = "\x1b";

struct Options {
  std::string diary;
  std::string floor;
  std::string curses;
  std::string compare;  // another build of the diary, measured beside it
  std::string out;
  std::string scratch;
  int rounds = 3;
  int keys = 700;  // per round and program
  // 60: in 10 rounds a copy of the same binary measured 0.88 x the ncurses program's
  // start-up beside the diary's 1.04 x in one full run.
  int startup_rounds = 60;
  int callgrind_keys = 600;
  int callgrind_base = 100;
  int idle_seconds = 10;
  int paste = 10000;
  int page_turns = 5;
  // Writing an entry at a person's pace.
  int writing_lines = 40;  // lines of 59 characters and Enter
  int writing_rounds = 2;
  int pace_ms = 30;               // at least this long between two keys to a program
  int callgrind_lines = 34;       // the callgrind runs of the entry: this many lines,
  int callgrind_base_lines = 26;  // and this many (both past a full text area)
  std::string clear_frame;        // the program that paints the writer's last screen
  std::string polling_floor;      // the raw echo that polls (default: --floor --poll)
  bool callgrind = true;
  bool editors = true;
  bool writing_only = false;  // only the entry typed at a person's pace
  bool startup_only = false;  // only the start-up
  bool typing_only = false;   // only the keys back to back
  bool aa = true;             // a copy of the diary's binary beside it (subjects.h)
  bool sealed_only = false;   // only the encrypted diary beside the plain one
  bool encrypted = true;      // the encrypted diary measured too
  bool keep = false;
  bool pin = true;  // the programs on one CPU and the runner on another (cpu_pin.h)
};

bool Missing(double value);
// `value` with `decimals` decimals, or "n/a".
std::string Fixed(double value, int decimals);
// Rounded, with thousands separated by commas, or "n/a".
std::string Grouped(double value);
// a / b, or NaN when either is missing or b is 0.
double Ratio(double a, double b);
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
double RealSeconds();
// The i-th key of a typing run: a to z, round and round.
std::string Key(int i);

// A fresh working directory for one run of a program.
class Scratch {
 public:
  explicit Scratch(std::string root) : root_(std::move(root)) {}
  std::string NewDir(const std::string& label) {
    const std::string dir = root_ + "/" + std::to_string(++count_) + "-" + label;
    std::filesystem::create_directories(dir);
    return dir;
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  int count_ = 0;
};

// Progress and trouble go to standard error, with the seconds since the run began.
void Note(const std::string& text);

// A started program that has reached its first screen, or none (with a note why). It
// runs on the programs' CPU unless told otherwise (see cpu_pin.h).
std::unique_ptr<PtyChild> Launch(const Subject& subject, const std::string& dir,
                                 const std::vector<std::string>& prefix, int timeout_ms,
                                 int64_t* startup_ns = nullptr,
                                 SpawnOn where = SpawnOn::ProgramsCpu);

// `subject` started under callgrind in `dir` (its counts to `out`) and brought to its
// typing place, or none (with a note why).
std::unique_ptr<PtyChild> TypingUnderCallgrind(const Subject& subject, const std::string& valgrind,
                                               const std::string& dir, const std::string& out);

// The instructions a callgrind output file counts in all.
double CallgrindTotal(const std::string& path);

// The measurements, in the order the run makes them.
void MeasureWriting(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                    std::map<std::string, WritingFigures>& figures);
void MeasureWritingInstructions(const std::vector<Subject>& subjects, const Options& options,
                                Scratch& scratch, std::map<std::string, WritingFigures>& figures);
ClearFigures MeasureClearFrame(const Options& options, Scratch& scratch);
void MeasureStartup(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                    std::map<std::string, ProgramFigures>& figures);
void MeasureTyping(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                   std::map<std::string, ProgramFigures>& figures);
void MeasureInstructions(const std::vector<Subject>& subjects, const Options& options,
                         Scratch& scratch, std::map<std::string, ProgramFigures>& figures);
// The diaries' instructions per key with the keys `pace_ms` apart (callgrind).
void MeasurePacedInstructions(const std::vector<Subject>& subjects, const Options& options,
                              Scratch& scratch, std::map<std::string, ProgramFigures>& figures);
void MeasureWriteCalls(const Subject& diary, Scratch& scratch, DiaryFigures& figures);
// The entry file's write calls with the keys typed at a person's pace.
void MeasurePacedWriteCalls(const Subject& diary, Scratch& scratch, DiaryFigures& figures);
void MeasureSlowTypingSyncs(const Subject& diary, Scratch& scratch, DiaryFigures& figures);
void MeasurePaste(const Subject& diary, const Options& options, Scratch& scratch,
                  DiaryFigures& figures);
void MeasureIdle(const std::vector<Subject>& subjects, const Subject& diary, const Options& options,
                 Scratch& scratch, std::map<std::string, ProgramFigures>& figures,
                 DiaryFigures& diary_figures);
void MeasurePages(const Subject& diary, const Options& options, Scratch& scratch,
                  DiaryFigures& figures);

}  // namespace qy::bench
