// The benchmark runner: the diary's real binary under a pty of 80 x 25, measured side by
// side with a raw-mode echo (the floor of a pty round trip), the smallest curses echo
// and the editors that are installed, in interleaved rounds. Prints a table of medians
// and ratios with a pass or fail for each target, and writes it to a file as well.
//
// Exit status: 0 when everything could be measured (whatever the targets say), 2 for a
// bad option, 3 when some figure of the diary could not be measured.
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_layer_bench.h"
#include "proc_stats.h"
#include "pty_child.h"
#include "subjects.h"

namespace qy::bench {
namespace {

constexpr int kWaitMs = 10000;
constexpr int kSlowWaitMs = 90000;  // under valgrind or strace
constexpr char kEsc[] = "\x1b";

struct Options {
  std::string diary;
  std::string floor;
  std::string curses;
  std::string compare;  // another build of the diary, measured beside it
  std::string out;
  std::string scratch;
  int rounds = 3;
  int keys = 700;  // per round and program
  int startup_rounds = 10;
  int callgrind_keys = 600;
  int callgrind_base = 100;
  int idle_seconds = 10;
  int paste = 10000;
  int page_turns = 5;
  // Writing an entry at a person's pace.
  int writing_lines = 40;   // lines of 59 characters and Enter
  int writing_rounds = 2;
  int pace_ms = 30;         // at least this long between two keys to a program
  int callgrind_lines = 34;       // the callgrind runs of the entry: this many lines,
  int callgrind_base_lines = 26;  // and this many (both past a full text area)
  std::string clear_frame;  // the program that paints the writer's last screen
  std::string polling_floor;  // the raw echo that polls (default: --floor --poll)
  bool callgrind = true;
  bool editors = true;
  bool writing_only = false;  // only the entry typed at a person's pace
  bool keep = false;
};

// ---------------------------------------------------------------------------------
// Small helpers

bool Missing(double value) { return std::isnan(value); }

std::string Fixed(double value, int decimals) {
  if (Missing(value)) return "n/a";
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Grouped(double value) {
  if (Missing(value)) return "n/a";
  const long long whole = std::llround(value);
  const std::string digits = std::to_string(whole < 0 ? -whole : whole);
  std::string out = whole < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

double Ratio(double a, double b) { return Missing(a) || Missing(b) || b == 0 ? NAN : a / b; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double RealSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string Key(int i) { return std::string(1, static_cast<char>('a' + i % 26)); }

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
void Note(const std::string& text) {
  static const int64_t began = NowNs();
  char elapsed[32];
  snprintf(elapsed, sizeof elapsed, "[%6.1f s] ", static_cast<double>(NowNs() - began) / 1e9);
  std::cerr << "bench: " << elapsed << text << "\n";
}

// A started program that has reached its first screen, or none (with a note why).
std::unique_ptr<PtyChild> Launch(const Subject& subject, const std::string& dir,
                                 const std::vector<std::string>& prefix, int timeout_ms,
                                 int64_t* startup_ns = nullptr) {
  auto child = std::make_unique<PtyChild>(dir);
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), subject.argv.begin(), subject.argv.end());
  std::string error;
  if (!child->Start(argv, error)) {
    Note(subject.name + ": " + error);
    return nullptr;
  }
  if (!subject.started(*child, timeout_ms)) {
    Note(subject.name + ": its first screen never came\n" + child->Dump());
    return nullptr;
  }
  if (startup_ns) *startup_ns = NowNs() - child->StartedNs();
  if (subject.settle_ms > 0) child->Settle(subject.settle_ms, timeout_ms);
  return child;
}

// ---------------------------------------------------------------------------------
// Figures

struct ProgramFigures {
  std::vector<double> latency_us;
  std::vector<double> last_byte_us;
  std::vector<double> cpu_per_key_us;  // one per round
  std::vector<double> bytes_per_key;
  std::vector<double> startup_ms;
  std::vector<double> peak_kb;
  double instructions_per_key = NAN;
  double idle_wakeups = NAN;
  double idle_cpu_percent = NAN;
  bool ran = false;
};

// Writing an entry: each key's figures by its kind.
enum class KeyKind { Plain, Enter, ScrollingEnter };

struct WritingFigures {
  std::map<KeyKind, std::vector<double>> latency_us;
  std::map<KeyKind, std::vector<double>> cpu_us;
  // With the text area full (every program's screen has scrolled): bytes and keys.
  double full_bytes = 0;
  double full_keys = 0;
  std::vector<double> scrolling_enter_bytes;
  double instructions_per_key = NAN;  // with the text area full, callgrind
  bool stored = true;                 // the diary's entry holds the typed text
  bool ran = false;
};

struct DiaryFigures {
  // Idle, in each state: wake-ups and CPU over the idle time.
  std::map<std::string, std::pair<double, double>> idle;
  double title_wakeups_through_deadline = NAN;
  double title_forced_through_deadline = NAN;
  bool title_went_on_to_menu = false;
  // Write calls while typing 1000 keys, from the system call trace.
  double entry_writes_per_1000 = NAN;
  double tty_writes_per_key = NAN;
  // The paste.
  bool paste_stored = false;
  double paste_write_calls = NAN;   // every write call while the paste was taken
  double paste_file_writes = NAN;   // of those, on the entry file (from the trace)
  double paste_tty_writes_traced = NAN;
  double paste_ms = NAN;
  // Pages.
  std::map<std::string, std::vector<double>> page_ms;  // by case
  std::map<std::string, std::vector<double>> peak_kb;  // by case
  std::map<std::string, std::vector<double>> lookup_ms;
};

// ---------------------------------------------------------------------------------
// Start-up and peak memory at the first screen

void MeasureStartup(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                    std::map<std::string, ProgramFigures>& figures) {
  for (int round = 0; round < options.startup_rounds; ++round) {
    for (const Subject& subject : subjects) {
      int64_t startup_ns = 0;
      auto child = Launch(subject, scratch.NewDir("start"), {}, kWaitMs, &startup_ns);
      if (!child) continue;
      figures[subject.name].startup_ms.push_back(static_cast<double>(startup_ns) / 1e6);
      child->Stop();
    }
  }
}

// ---------------------------------------------------------------------------------
// Typing: latency, CPU, bytes, peak memory. In each round every program is started
// and brought to its typing place, then the keys go to them in turn, one key to each
// before the next key: whatever else the machine does meanwhile falls on all alike.

void MeasureTyping(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                   std::map<std::string, ProgramFigures>& figures) {
  struct Typist {
    const Subject* subject;
    std::unique_ptr<PtyChild> child;
    int64_t cpu_before = 0;
    uint64_t bytes_before = 0;
    int typed = 0;
    bool stopped = false;
  };
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<Typist> typists;
    for (const Subject& subject : subjects) {
      auto child = Launch(subject, scratch.NewDir("type"), {}, kWaitMs);
      if (!child) continue;
      if (!subject.to_typing(*child, kWaitMs)) {
        Note(subject.name + ": never reached typing\n" + child->Dump());
        continue;
      }
      child->Settle(100);
      typists.push_back({&subject, std::move(child)});
    }
    for (Typist& t : typists) {
      t.cpu_before = CpuNs(t.child->Pid());
      t.bytes_before = t.child->BytesOut();
    }
    for (int i = 0; i < options.keys; ++i) {
      // Each key starts the turn one program later, so that every program follows
      // every other equally often: what the one before leaves in the caches and on
      // the CPUs falls on all alike too.
      for (size_t j = 0; j < typists.size(); ++j) {
        Typist& t = typists[(static_cast<size_t>(i) + j) % typists.size()];
        if (t.stopped) continue;
        t.child->Pump(0);
        int64_t last_ns = 0;
        const int64_t first_ns = t.child->TimedKey(Key(i), 1000, 2000, &last_ns);
        if (first_ns < 0) {
          Note(t.subject->name + ": no echo for key " + std::to_string(i));
          t.stopped = true;
          continue;
        }
        ProgramFigures& f = figures[t.subject->name];
        f.latency_us.push_back(static_cast<double>(first_ns) / 1e3);
        f.last_byte_us.push_back(static_cast<double>(last_ns) / 1e3);
        ++t.typed;
      }
    }
    for (Typist& t : typists) {
      if (t.typed > 0) {
        ProgramFigures& f = figures[t.subject->name];
        f.ran = true;
        f.cpu_per_key_us.push_back(static_cast<double>(CpuNs(t.child->Pid()) - t.cpu_before) / 1e3 / t.typed);
        f.bytes_per_key.push_back(static_cast<double>(t.child->BytesOut() - t.bytes_before) / t.typed);
        f.peak_kb.push_back(static_cast<double>(PeakKb(t.child->Pid())));
      }
      t.child->Stop();
    }
  }
}

// ---------------------------------------------------------------------------------
// Instructions per key under callgrind: two runs typing N and M keys; the difference
// over N - M cancels start-up and exit.

double CallgrindTotal(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  double total = NAN;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
      total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return total;
}

double CallgrindRun(const Subject& subject, const std::string& valgrind, int keys, Scratch& scratch) {
  const std::string dir = scratch.NewDir("callgrind");
  const std::string out = dir + "/callgrind.out";
  auto child = Launch(subject, dir, {valgrind, "-q", "--log-file=" + dir + "/valgrind.log", "--tool=callgrind",
                                                "--callgrind-out-file=" + out}, kSlowWaitMs);
  if (!child) return NAN;
  if (!subject.to_typing(*child, kSlowWaitMs)) {
    Note(subject.name + " under callgrind: never reached typing\n" + child->Dump());
    return NAN;
  }
  for (int i = 0; i < keys; ++i) {
    child->Pump(0);
    if (child->TimedKey(Key(i), 3000, kSlowWaitMs) < 0) {
      Note(subject.name + " under callgrind: no echo for key " + std::to_string(i));
      return NAN;
    }
  }
  child->Stop(kSlowWaitMs);
  return CallgrindTotal(out);
}

void MeasureInstructions(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                         std::map<std::string, ProgramFigures>& figures) {
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty()) {
    Note("valgrind is not installed: no instruction counts");
    return;
  }
  for (const Subject& subject : subjects) {
    const double many = CallgrindRun(subject, valgrind, options.callgrind_keys, scratch);
    const double few = CallgrindRun(subject, valgrind, options.callgrind_base, scratch);
    figures[subject.name].instructions_per_key = (many - few) / (options.callgrind_keys - options.callgrind_base);
  }
}

// ---------------------------------------------------------------------------------
// System call traces (strace), for the write calls of the diary

struct TracedWrite {
  double time;
  int fd;
};

std::vector<TracedWrite> ReadTrace(const std::string& path) {
  // Lines as "PID SECONDS.MICROS write(FD, ..." (or pwrite64, writev, ...).
  std::vector<TracedWrite> writes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string pid;
    double time = 0;
    std::string call;
    if (!(fields >> pid >> time)) continue;
    std::getline(fields, call);
    const size_t open = call.find('(');
    if (open == std::string::npos || call.find("write", 0) == std::string::npos) continue;
    if (call.find("resumed>") != std::string::npos) continue;
    writes.push_back({time, std::atoi(call.c_str() + open + 1)});
  }
  return writes;
}

std::vector<std::string> StracePrefix(const std::string& strace, const std::string& out) {
  return {strace, "-f", "-qq", "-ttt", "-e", "trace=write,pwrite64,writev,pwritev,pwritev2", "-o", out, "--"};
}

// Counts write calls between two moments: on the terminal (fd 1) and on anything else.
std::pair<int, int> CountWrites(const std::vector<TracedWrite>& writes, double from, double to) {
  int tty = 0;
  int other = 0;
  for (const TracedWrite& write : writes) {
    if (write.time < from || write.time > to) continue;
    (write.fd == 1 ? tty : other) += 1;
  }
  return {tty, other};
}

void MeasureWriteCalls(const Subject& diary, Scratch& scratch, DiaryFigures& figures) {
  const std::string strace = FindProgram("strace");
  if (strace.empty()) {
    Note("strace is not installed: no count of the entry file's write calls");
    return;
  }
  const std::string dir = scratch.NewDir("writes");
  const std::string trace = dir + "/../writes.trace";
  auto child = Launch(diary, dir, StracePrefix(strace, trace), kSlowWaitMs);
  if (!child || !DiaryToTyping(*child, kSlowWaitMs)) {
    Note("traced diary never reached typing");
    return;
  }
  const int keys = 1000;
  const double from = RealSeconds();
  for (int i = 0; i < keys; ++i) {
    child->Pump(0);
    if (child->TimedKey(Key(i), 1000, kSlowWaitMs) < 0) {
      Note("traced diary: no echo");
      return;
    }
  }
  child->Send(kEsc);  // the close writes what is left
  if (!child->WaitForText(12, 33, "File saved.", kSlowWaitMs)) {
    Note("traced diary: no \"File saved.\"");
    return;
  }
  const double to = RealSeconds();
  child->Stop();
  const auto [tty, other] = CountWrites(ReadTrace(trace), from, to);
  figures.entry_writes_per_1000 = other * 1000.0 / keys;
  figures.tty_writes_per_key = static_cast<double>(tty) / keys;
  const std::string stored = ReadAll(dir + "/" + TodayEntryDate());
  if (stored.size() != static_cast<size_t>(keys)) Note("traced diary: the entry holds " + std::to_string(stored.size()) + " bytes");
}

// ---------------------------------------------------------------------------------
// Writing an entry as a person types it: lines of 59 characters and Enter, keys at
// least `pace_ms` apart to each program, the programs taking each key in an order
// shuffled afresh; the diary's visit ends with Esc and a key. Latency, CPU and bytes
// are taken per key and kept by the key's kind.

constexpr int kLineKeys = 60;
// From this line on every program's text area is full: the diary's (rows 5 to 21) after
// 17 lines, the editors' after at most 24.
constexpr int kFullFromLine = 24;

std::string WritingText(int lines) {
  static const char* const kWords[] = {
      "the",   "morning", "was",   "quiet", "and",   "I",      "wrote",  "about", "yesterday", "walk",   "along",
      "river", "where",   "light", "fell",  "on",    "water",  "while",  "we",    "talked",    "of",     "small",
      "things", "after",  "rain",  "my",    "sister", "called", "late",  "again", "garden",    "bread",  "letter",
      "slowly", "today",  "train", "old",   "friend", "house",  "under", "trees", "evening",   "thought", "it"};
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  // Words picked by a fixed pseudo-random sequence: no two lines alike, as in prose.
  uint32_t state = 12345;
  std::string text;
  for (int line = 0; line < lines; ++line) {
    std::string row;
    while (row.size() < kLineKeys - 1) {
      state = state * 1103515245u + 12345u;
      if (!row.empty()) row += ' ';
      row += kWords[(state >> 16) % kCount];
    }
    row.resize(kLineKeys - 1);
    text += row;
    text += '\r';
  }
  return text;
}

KeyKind KindOf(int key) {
  if (key % kLineKeys != kLineKeys - 1) return KeyKind::Plain;
  return key / kLineKeys >= kFullFromLine ? KeyKind::ScrollingEnter : KeyKind::Enter;
}

// The diary's visit ended as a user ends it: Esc, "File saved.", a key, the menu.
bool DiaryEndsEntry(PtyChild& child, int timeout_ms) {
  child.Pump(0);
  if (!child.Send(kEsc) || !child.WaitForText(12, 33, "File saved.", timeout_ms)) return false;
  return child.Send(" ") && child.WaitForText(16, 25, kMenuPrompt, timeout_ms);
}

void MeasureWriting(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                    std::map<std::string, WritingFigures>& figures) {
  const std::string text = WritingText(options.writing_lines);
  const int keys = static_cast<int>(text.size());
  std::mt19937 shuffle(16);
  struct Writer {
    const Subject* subject;
    std::unique_ptr<PtyChild> child;
    int64_t cpu_before = 0;
    uint64_t bytes_before = 0;
    int last_key = -1;
    bool stopped = false;
  };
  for (int round = 0; round < options.writing_rounds; ++round) {
    std::vector<Writer> writers;
    for (const Subject& subject : subjects) {
      auto child = Launch(subject, scratch.NewDir("write"), {}, kWaitMs);
      if (!child) continue;
      if (!subject.to_typing(*child, kWaitMs)) {
        Note(subject.name + ": never reached typing\n" + child->Dump());
        continue;
      }
      child->Settle(100);
      writers.push_back({&subject, std::move(child)});
    }
    // What a key cost is taken just before the next one, when the program has long
    // finished with it.
    const auto close_key = [&](Writer& w) {
      w.child->Pump(0);
      const int64_t cpu = CpuNs(w.child->Pid());
      const uint64_t bytes = w.child->BytesOut();
      if (w.last_key >= 0) {
        WritingFigures& f = figures[w.subject->name];
        const KeyKind kind = KindOf(w.last_key);
        f.cpu_us[kind].push_back(static_cast<double>(cpu - w.cpu_before) / 1e3);
        const double sent = static_cast<double>(bytes - w.bytes_before);
        if (w.last_key / kLineKeys >= kFullFromLine) {
          f.full_bytes += sent;
          f.full_keys += 1;
        }
        if (kind == KeyKind::ScrollingEnter) f.scrolling_enter_bytes.push_back(sent);
      }
      w.cpu_before = cpu;
      w.bytes_before = bytes;
    };
    std::vector<size_t> order(writers.size());
    for (size_t j = 0; j < order.size(); ++j) order[j] = j;
    for (Writer& w : writers) close_key(w);
    for (int i = 0; i < keys; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.pace_ms));
      std::shuffle(order.begin(), order.end(), shuffle);
      for (size_t j : order) {
        Writer& w = writers[j];
        if (w.stopped) continue;
        close_key(w);
        const int64_t first_ns = w.child->TimedKey(text.substr(static_cast<size_t>(i), 1), 1000, 2000);
        if (first_ns < 0) {
          Note(w.subject->name + ": no echo for key " + std::to_string(i) + " of the entry\n" + w.child->Dump());
          w.stopped = true;
          continue;
        }
        figures[w.subject->name].latency_us[KindOf(i)].push_back(static_cast<double>(first_ns) / 1e3);
        w.last_key = i;
      }
    }
    for (Writer& w : writers) {
      if (w.stopped) continue;
      close_key(w);
      WritingFigures& f = figures[w.subject->name];
      f.ran = true;
      if (w.subject->kind == Subject::Kind::Diary) {
        const bool ended = DiaryEndsEntry(*w.child, kWaitMs);
        const bool stored = ended && ReadAll(w.child->Dir() + "/" + TodayEntryDate()) == text;
        if (!stored) Note(w.subject->name + ": the entry does not hold the typed text\n" + w.child->Dump());
        f.stored = f.stored && stored;
      }
      w.child->Stop();
    }
  }
}

// Instructions per key with the text area full: callgrind runs typing the entry's first
// N and M lines (both past a full area), each key waited for; the diary's visit ends
// with Esc and a key in both.
double CallgrindWritingRun(const Subject& subject, const std::string& valgrind, int lines, Scratch& scratch) {
  const std::string dir = scratch.NewDir("callgrind-write");
  const std::string out = dir + "/callgrind.out";
  auto child = Launch(subject, dir, {valgrind, "-q", "--log-file=" + dir + "/valgrind.log", "--tool=callgrind",
                                                "--callgrind-out-file=" + out}, kSlowWaitMs);
  if (!child) return NAN;
  if (!subject.to_typing(*child, kSlowWaitMs)) {
    Note(subject.name + " under callgrind: never reached typing\n" + child->Dump());
    return NAN;
  }
  const std::string text = WritingText(lines);
  for (size_t i = 0; i < text.size(); ++i) {
    child->Pump(0);
    if (child->TimedKey(text.substr(i, 1), 3000, kSlowWaitMs) < 0) {
      Note(subject.name + " under callgrind: no echo for key " + std::to_string(i) + " of the entry");
      return NAN;
    }
  }
  if (subject.kind == Subject::Kind::Diary && !DiaryEndsEntry(*child, kSlowWaitMs)) {
    Note(subject.name + " under callgrind: the entry did not end\n" + child->Dump());
    return NAN;
  }
  child->Stop(kSlowWaitMs);
  return CallgrindTotal(out);
}

void MeasureWritingInstructions(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                                std::map<std::string, WritingFigures>& figures) {
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty()) return;
  for (const Subject& subject : subjects) {
    const double many = CallgrindWritingRun(subject, valgrind, options.callgrind_lines, scratch);
    const double few = CallgrindWritingRun(subject, valgrind, options.callgrind_base_lines, scratch);
    figures[subject.name].instructions_per_key =
        (many - few) / ((options.callgrind_lines - options.callgrind_base_lines) * kLineKeys);
  }
}

// The writer's last screen over a full text area ("File saved." in the frame of
// hearts): the screen model's and the painter's instructions, and the bytes sent.
struct ClearFigures {
  double instructions = NAN;        // the model and the painter, addresses still to make
  double paint_instructions = NAN;  // the painter alone, its addresses made
  double bytes = NAN;
};

double ClearFrameRun(const Options& options, const std::string& valgrind, const std::string& dir,
                     const std::string& part, double* bytes) {
  const std::string out = dir + "/callgrind-" + part + ".out";
  const std::string command = "'" + valgrind + "' -q --tool=callgrind --collect-atstart=no --callgrind-out-file='" + out +
                              "' '" + options.clear_frame + "' xterm-256color " + part + " > '" + dir + "/bytes' 2>'" +
                              dir + "/log'";
  if (std::system(command.c_str()) != 0) {
    Note("the framed screen's program failed: " + ReadAll(dir + "/log"));
    return NAN;
  }
  if (bytes) *bytes = std::strtod(ReadAll(dir + "/bytes").c_str(), nullptr);
  return CallgrindTotal(out);
}

ClearFigures MeasureClearFrame(const Options& options, Scratch& scratch) {
  ClearFigures figures;
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty() || options.clear_frame.empty()) return figures;
  const std::string dir = scratch.NewDir("clear-frame");
  figures.instructions = ClearFrameRun(options, valgrind, dir, "all cold", &figures.bytes);
  figures.paint_instructions = ClearFrameRun(options, valgrind, dir, "paint warm", nullptr);
  return figures;
}

// ---------------------------------------------------------------------------------
// The paste: every character stored in order, and the refreshes it cost

std::string PasteText(int size) {
  const std::string cycle = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (int i = 0; i < size; ++i) text += cycle[static_cast<size_t>(i) % cycle.size()];
  return text;
}

// Pastes into a fresh typing screen; answers whether the entry holds the text exactly.
bool Paste(PtyChild& child, const std::string& text, double* ms) {
  const int64_t start = NowNs();
  if (!child.Send(text)) return false;
  // Taken when the last pasted character is on the screen and nothing more comes.
  const std::string tail = text.substr(text.size() - 10);
  const bool shown = child.WaitFor([&] { return child.ScreenHas(tail); }, kSlowWaitMs);
  const int64_t end = NowNs();
  child.Settle(300, kSlowWaitMs);
  if (ms) *ms = static_cast<double>(end - start) / 1e6;
  return shown;
}

void MeasurePaste(const Subject& diary, const Options& options, Scratch& scratch, DiaryFigures& figures) {
  const std::string text = PasteText(options.paste);
  {
    const std::string dir = scratch.NewDir("paste");
    auto child = Launch(diary, dir, {}, kWaitMs);
    if (!child || !DiaryToTyping(*child, kWaitMs)) {
      Note("paste: the diary never reached typing");
      return;
    }
    const int64_t calls_before = WriteCalls(child->Pid());
    const bool shown = Paste(*child, text, &figures.paste_ms);
    const int64_t calls_after = WriteCalls(child->Pid());
    if (calls_before >= 0 && calls_after >= 0) figures.paste_write_calls = static_cast<double>(calls_after - calls_before);
    child->Send(kEsc);
    const bool saved = child->WaitForText(12, 33, "File saved.", kWaitMs);
    child->Stop();
    figures.paste_stored = shown && saved && ReadAll(dir + "/" + TodayEntryDate()) == text;
    if (!figures.paste_stored) Note("paste: the entry does not hold the pasted text");
  }
  const std::string strace = FindProgram("strace");
  if (strace.empty()) return;
  const std::string dir = scratch.NewDir("paste-traced");
  const std::string trace = dir + "/../paste.trace";
  auto child = Launch(diary, dir, StracePrefix(strace, trace), kSlowWaitMs);
  if (!child || !DiaryToTyping(*child, kSlowWaitMs)) return;
  const double from = RealSeconds();
  Paste(*child, text, nullptr);
  const double to = RealSeconds();
  child->Stop();
  const auto [tty, other] = CountWrites(ReadTrace(trace), from, to);
  figures.paste_file_writes = other;
  figures.paste_tty_writes_traced = tty;
}

// ---------------------------------------------------------------------------------
// Idle: every program brought to its waiting place, then left alone together

struct IdleCase {
  IdleCase(std::string label_in, std::string program_in, std::unique_ptr<PtyChild> child_in)
      : label(std::move(label_in)), program(std::move(program_in)), child(std::move(child_in)) {}
  std::string label;
  std::string program;  // whose figures it fills, when it is the program's main case
  std::unique_ptr<PtyChild> child;
  Switches switches;
  int64_t cpu = 0;
};

void MeasureIdle(const std::vector<Subject>& subjects, const Subject& diary, const Options& options,
                 Scratch& scratch, std::map<std::string, ProgramFigures>& figures, DiaryFigures& diary_figures) {
  std::vector<IdleCase> cases;
  for (const Subject& subject : subjects) {
    if (subject.kind == Subject::Kind::Diary) continue;
    auto child = Launch(subject, scratch.NewDir("idle"), {}, kWaitMs);
    if (!child || !subject.to_typing(*child, kWaitMs)) continue;
    child->Settle(300);
    cases.push_back({subject.name, subject.name, std::move(child)});
  }
  // The diary at the menu, in the writer and in a WaitKey (after "File saved.").
  if (auto menu = Launch(diary, scratch.NewDir("idle-menu"), {}, kWaitMs)) {
    menu->Send(" ");  // ends the title; the menu answers the space with its three beeps
    if (menu->WaitForText(16, 25, kMenuPrompt, kWaitMs)) {
      menu->Settle(1000);
      cases.push_back({"menu", "", std::move(menu)});
    }
  }
  if (auto writer = Launch(diary, scratch.NewDir("idle-writer"), {}, kWaitMs)) {
    if (DiaryToTyping(*writer, kWaitMs)) {
      writer->Send("idle");
      writer->Settle(300);
      cases.push_back({"writer", diary.name, std::move(writer)});
    }
  }
  if (auto waiting = Launch(diary, scratch.NewDir("idle-waitkey"), {}, kWaitMs)) {
    if (DiaryToTyping(*waiting, kWaitMs)) {
      waiting->Send("saved");
      waiting->Settle(200);
      waiting->Send(kEsc);
      if (waiting->WaitForText(13, 33, "Press a key....", kWaitMs)) {
        waiting->Settle(300);
        cases.push_back({"WaitKey", "", std::move(waiting)});
      }
    }
  }
  // The title last, so that its 15-second deadline lies beyond the idle time.
  std::unique_ptr<PtyChild> title = Launch(diary, scratch.NewDir("idle-title"), {}, kWaitMs);
  int64_t title_shown_ns = NowNs();
  if (title) cases.push_back({"title", "", std::move(title)});

  for (IdleCase& c : cases) {
    c.switches = ContextSwitches(c.child->Pid());
    c.cpu = CpuNs(c.child->Pid());
  }
  std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
  for (IdleCase& c : cases) {
    // Every switch counts here, voluntary or forced: an idle program has neither.
    const double wakeups = static_cast<double>(ContextSwitches(c.child->Pid()).Total() - c.switches.Total());
    const double cpu_percent =
        static_cast<double>(CpuNs(c.child->Pid()) - c.cpu) / (options.idle_seconds * 1e9) * 100.0;
    if (!c.program.empty()) {
      figures[c.program].idle_wakeups = wakeups;
      figures[c.program].idle_cpu_percent = cpu_percent;
    }
    if (c.program.empty() || c.program == diary.name) diary_figures.idle[c.label] = {wakeups, cpu_percent};
  }
  // The title goes on to its deadline, where it wakes once and shows the menu.
  for (IdleCase& c : cases) {
    if (c.label != "title") continue;
    const int64_t until = title_shown_ns + 16'000'000'000LL;
    const int64_t left_ms = (until - NowNs()) / 1'000'000;
    if (left_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left_ms));
    // Its wake-ups are its sleeps that ended; drawing the menu may also be preempted
    // once by the pty's own work, which is no wake-up.
    const Switches after = ContextSwitches(c.child->Pid());
    diary_figures.title_wakeups_through_deadline = static_cast<double>(after.voluntary - c.switches.voluntary);
    diary_figures.title_forced_through_deadline = static_cast<double>(after.forced - c.switches.forced);
    diary_figures.title_went_on_to_menu = c.child->WaitForText(16, 25, kMenuPrompt, kWaitMs);
  }
  for (IdleCase& c : cases) c.child->Stop();
}

// ---------------------------------------------------------------------------------
// Pages: the reader on a 10 MB entry, the listing on a 100,000-date index

// Entry lines as the reader shows them, one to a row: "L0000001" and filler, then Enter.
std::string EntryLabel(int line) {
  char label[16];
  snprintf(label, sizeof label, "L%07d", line);
  return label;
}

std::string EntryText(size_t at_least) {
  std::string text;
  text.reserve(at_least + 80);
  for (int line = 1; text.size() < at_least; ++line) {
    std::string row = EntryLabel(line) + " ";
    while (row.size() < 70) row += static_cast<char>('a' + (row.size() + static_cast<size_t>(line)) % 26);
    text += row;
    text += '\r';
  }
  return text;
}

// Dates that are never today's: their first field runs from 20 to 29.
std::string IndexDate(int i) {
  char date[16];
  snprintf(date, sizeof date, "%02d-%02d-%02d", 20 + (i / 10000) % 10, (i / 100) % 100, i % 100);
  return date;
}

std::string IndexText(int dates) {
  std::string text;
  text.reserve(static_cast<size_t>(dates) * 10);
  for (int i = 0; i < dates; ++i) text += IndexDate(i) + "\r\n";
  return text;
}

struct PageData {
  std::string tiny_entry;   // about 1 KB
  std::string small_entry;  // a few pages
  std::string big_entry;    // 10 MB
  std::string small_index;  // a few pages
  std::string big_index;    // 100,000 dates
};

PageData MakePageData(Scratch& scratch, const Options& options) {
  const std::string dir = scratch.NewDir("data");
  PageData data{dir + "/tiny", dir + "/small", dir + "/big", dir + "/small.lst", dir + "/big.lst"};
  WriteAll(data.tiny_entry, EntryText(1000));
  WriteAll(data.small_entry, EntryText(static_cast<size_t>(18 + 19 * (options.page_turns + 1)) * 71));
  WriteAll(data.big_entry, EntryText(10 * 1000 * 1000));
  WriteAll(data.small_index, IndexText(90 * (options.page_turns + 1) + 45));
  WriteAll(data.big_index, IndexText(100000));
  return data;
}

std::string DirWith(Scratch& scratch, const std::string& label, const std::string& source, const std::string& name,
                    bool copy) {
  const std::string dir = scratch.NewDir(label);
  const std::string target = dir + "/" + name;
  if (copy || link(source.c_str(), target.c_str()) != 0) {
    std::filesystem::copy_file(source, target);
  }
  return dir;
}

// From a first page shown: `turns` page turns, each timed from the key to
// `page_shown(turn)`, then the peak memory, and the program stopped.
bool TurnPages(PtyChild& child, const std::string& what, int turns, const std::function<bool(int turn)>& page_shown,
               std::vector<double>& page_ms, double& peak_kb) {
  child.Settle(50);
  for (int turn = 1; turn <= turns; ++turn) {
    const int64_t ns = child.TimedUntil(" ", [&] { return page_shown(turn); }, kWaitMs);
    if (ns < 0) {
      Note(what + ": page " + std::to_string(turn + 1) + " never came\n" + child.Dump());
      return false;
    }
    page_ms.push_back(static_cast<double>(ns) / 1e6);
    child.Settle(20);
  }
  peak_kb = static_cast<double>(PeakKb(child.Pid()));
  child.Stop();
  return true;
}

// The reader: the first page, then `turns` page turns, each timed from the key to the
// page's last row drawn. The first page holds 18 lines (rows 3 to 20), later ones 19.
bool ReadPages(const Subject& diary, const std::string& dir, int turns, std::vector<double>& page_ms, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("r");
  if (!child->WaitForText(13, 31, kDatePrompt, kWaitMs)) return false;
  child->Send("y");
  if (!child->WaitFor([&] { return child->Text(20, 1, 8) == EntryLabel(18) && child->RowHas(22, "Press a key for next page...."); },
                      kWaitMs)) {
    Note("reader: no first page\n" + child->Dump());
    return false;
  }
  return TurnPages(*child, "reader", turns, [&](int turn) { return child->Text(20, 1, 8) == EntryLabel(18 + 19 * turn); },
                   page_ms, peak_kb);
}

// The listing: 90 dates to a page, five to a row from row 3; a page's last date stands
// in row 20, column 57.
bool ListPages(const Subject& diary, const std::string& dir, int turns, std::vector<double>& page_ms, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("l");
  if (!child->WaitFor([&] { return child->Text(20, 57, 8) == IndexDate(89) && child->RowHas(22, "Press A Key For Next Page...."); },
                      kWaitMs)) {
    Note("listing: no first page\n" + child->Dump());
    return false;
  }
  return TurnPages(*child, "listing", turns,
                   [&](int turn) { return child->Text(20, 57, 8) == IndexDate(90 * (turn + 1) - 1); }, page_ms, peak_kb);
}

// The reader on an entry of one page: peak memory at "End Of File".
bool ReadShort(const Subject& diary, const std::string& dir, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("r");
  if (!child->WaitForText(13, 31, kDatePrompt, kWaitMs)) return false;
  child->Send("y");
  if (!child->WaitForText(22, 30, "End Of File..Press a key....", kWaitMs)) return false;
  peak_kb = static_cast<double>(PeakKb(child->Pid()));
  child->Stop();
  return true;
}

// The writer's lookup: from the key that accepts the date to "New File ." shown.
bool LookUp(const Subject& diary, const std::string& dir, double& ms, double& peak_kb) {
  auto child = Launch(diary, dir, {}, kWaitMs);
  if (!child) return false;
  child->Send("w");
  if (!child->WaitForText(13, 31, kDatePrompt, kWaitMs)) return false;
  child->Settle(50);
  const int64_t ns = child->TimedUntil("y", [&] { return child->Text(18, 36, 10) == "New File ."; }, kWaitMs);
  if (ns < 0) return false;
  ms = static_cast<double>(ns) / 1e6;
  if (!child->WaitForText(22, 23, kTypingLine, kWaitMs)) return false;
  peak_kb = static_cast<double>(PeakKb(child->Pid()));
  child->Stop();
  return true;
}

void MeasurePages(const Subject& diary, const Options& options, Scratch& scratch, DiaryFigures& figures) {
  const PageData data = MakePageData(scratch, options);
  const std::string today = TodayEntryDate();
  for (int round = 0; round < options.rounds; ++round) {
    double kb = NAN;
    if (ReadPages(diary, DirWith(scratch, "read-small", data.small_entry, today, false), options.page_turns,
                  figures.page_ms["reader, small entry"], kb)) {
      figures.peak_kb["reader, small entry"].push_back(kb);
    }
    if (ReadPages(diary, DirWith(scratch, "read-big", data.big_entry, today, false), options.page_turns,
                  figures.page_ms["reader, 10 MB entry"], kb)) {
      figures.peak_kb["reader, 10 MB entry"].push_back(kb);
    }
    if (ReadShort(diary, DirWith(scratch, "read-tiny", data.tiny_entry, today, false), kb)) {
      figures.peak_kb["reader, 1 KB entry"].push_back(kb);
    }
    if (ListPages(diary, DirWith(scratch, "list-small", data.small_index, "qydates.lst", false), options.page_turns,
                  figures.page_ms["listing, small index"], kb)) {
      figures.peak_kb["listing, small index"].push_back(kb);
    }
    if (ListPages(diary, DirWith(scratch, "list-big", data.big_index, "qydates.lst", false), options.page_turns,
                  figures.page_ms["listing, 100,000 dates"], kb)) {
      figures.peak_kb["listing, 100,000 dates"].push_back(kb);
    }
    double ms = NAN;
    if (LookUp(diary, DirWith(scratch, "lookup-small", data.small_index, "qydates.lst", true), ms, kb)) {
      figures.lookup_ms["small index"].push_back(ms);
      figures.peak_kb["writer, small index"].push_back(kb);
    }
    if (LookUp(diary, DirWith(scratch, "lookup-big", data.big_index, "qydates.lst", true), ms, kb)) {
      figures.lookup_ms["100,000 dates"].push_back(ms);
      figures.peak_kb["writer, 100,000 dates"].push_back(kb);
    }
  }
}

// ---------------------------------------------------------------------------------
// The report

struct Verdicts {
  std::ostringstream table;
  int passed = 0;
  int failed = 0;
  int unmeasured = 0;
  void Add(const std::string& target, const std::string& measured, std::optional<bool> pass) {
    const char* verdict = !pass ? "not measured" : *pass ? "pass" : "FAIL";
    table << "| " << target << " | " << measured << " | " << verdict << " |\n";
    (!pass ? unmeasured : *pass ? passed : failed) += 1;
  }
};

std::optional<bool> Check(double value, bool ok) {
  if (Missing(value)) return std::nullopt;
  return ok;
}

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname name{};
  uname(&name);
  std::ostringstream out;
  out << sysconf(_SC_NPROCESSORS_ONLN) << " cores (nproc), " << model << ", Linux " << name.release;
  return out.str();
}

std::string Report(const Options& options, const std::vector<Subject>& subjects,
                   std::map<std::string, ProgramFigures>& figures, DiaryFigures& diary, const FileLayerFigures& files,
                   Verdicts& verdicts) {
  std::ostringstream out;
  out << options.rounds << " rounds of " << options.keys << " keys per program (" << options.rounds * options.keys
      << " keys each), the programs taking the keys in turn, pty of 80 x 25, TERM=xterm-256color; start-up over " << options.startup_rounds
      << " rounds; instructions from callgrind runs of " << options.callgrind_keys << " and " << options.callgrind_base
      << " keys. Figures are medians; ratios are to the floor (latency, CPU) or to the ncurses program "
         "(start-up, memory).\n\n";

  // The floor is the faster of the two raw echoes.
  std::string floor_name = subjects[0].name;
  for (const Subject& subject : subjects) {
    if (subject.kind == Subject::Kind::Floor && figures[subject.name].ran &&
        Median(figures[subject.name].latency_us) < Median(figures[floor_name].latency_us)) {
      floor_name = subject.name;
    }
  }
  const ProgramFigures& floor = figures[floor_name];
  const std::string curses_name = subjects.size() > 1 ? subjects[1].name : "";
  const ProgramFigures& curses = figures[curses_name];
  const double floor_latency = Median(floor.latency_us);
  const double floor_p99 = Percentile(floor.latency_us, 0.99);
  const double floor_cpu = Median(floor.cpu_per_key_us);
  const double curses_startup = Median(curses.startup_ms);
  const double curses_peak = Median(curses.peak_kb);

  out << "Second shape: keys back to back (each key sent as soon as the last one's echo was read), 700 plain "
         "keys a round from row 5, which wrap and never scroll. The floor is the faster raw echo (\""
      << floor_name << "\").\n\n";
  out << "| program | echo latency median, us (vs floor) | p99, us (vs floor p99) | last byte median, us | CPU per key, us (vs floor) "
         "| instructions per key | bytes per key | wake-ups in "
      << options.idle_seconds << " s idle | idle CPU | start-up, ms (vs ncurses) | peak memory, MB (vs ncurses) |\n";
  out << "|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const Subject& subject : subjects) {
    ProgramFigures& f = figures[subject.name];
    if (!f.ran && f.startup_ms.empty()) continue;
    const double latency = Median(f.latency_us);
    const double p99 = Percentile(f.latency_us, 0.99);
    const double cpu = Median(f.cpu_per_key_us);
    const double startup = Median(f.startup_ms);
    const double peak = Median(f.peak_kb);
    out << "| " << subject.name << " | " << Fixed(latency, 1) << " (" << Fixed(Ratio(latency, floor_latency), 2) << ") | "
        << Fixed(p99, 1) << " (" << Fixed(Ratio(p99, floor_p99), 2) << ") | " << Fixed(Median(f.last_byte_us), 1) << " | "
        << Fixed(cpu, 2) << " (" << Fixed(Ratio(cpu, floor_cpu), 2) << ") | " << Grouped(f.instructions_per_key) << " | "
        << Fixed(Median(f.bytes_per_key), 3) << " | " << Fixed(f.idle_wakeups, 0) << " | "
        << Fixed(f.idle_cpu_percent, 3) << "% | " << Fixed(startup, 2) << " (" << Fixed(Ratio(startup, curses_startup), 2)
        << ") | " << Fixed(peak / 1024, 2) << " (" << Fixed(Ratio(peak, curses_peak), 2) << ") |\n";
  }

  const ProgramFigures& me = figures[subjects[2].name];
  const double latency = Median(me.latency_us);
  const double p99 = Percentile(me.latency_us, 0.99);
  const double cpu = Median(me.cpu_per_key_us);
  const double bytes = Median(me.bytes_per_key);
  const double startup = Median(me.startup_ms);
  const double peak = Median(me.peak_kb);

  out << "\nThe diary alone:\n\n| measure | figure |\n|---|---|\n";
  for (const char* state : {"title", "menu", "writer", "WaitKey"}) {
    auto it = diary.idle.find(state);
    if (it == diary.idle.end()) continue;
    out << "| idle " << options.idle_seconds << " s, " << state << ": wake-ups, CPU | " << Fixed(it->second.first, 0)
        << ", " << Fixed(it->second.second, 3) << "% of a core |\n";
  }
  out << "| title screen left alone for 16 s (its deadline is at 15 s): wake-ups, forced switches | "
      << Fixed(diary.title_wakeups_through_deadline, 0) << ", " << Fixed(diary.title_forced_through_deadline, 0)
      << (diary.title_went_on_to_menu ? ", then the menu" : ", no menu seen") << " |\n";
  out << "| write calls on the entry file per 1000 typed keys (system call trace) | " << Fixed(diary.entry_writes_per_1000, 0)
      << " |\n";
  out << "| write calls to the terminal per typed key (system call trace) | " << Fixed(diary.tty_writes_per_key, 3) << " |\n";
  out << "| file layer, 1000 one-byte writes then the close: write calls (counting seam) | " << files.writes_for_1000_bytes
      << " |\n";
  out << "| the same behind a 10 MB entry opened for append | " << files.writes_for_1000_appended << " |\n";
  out << "| opening a 10 MB entry for append: bytes read, largest read | " << files.append_open_bytes_read << ", "
      << files.append_open_largest_read << " |\n";
  out << "| lookup in a 100,000-date index (" << files.lookup_index_bytes << " bytes): bytes read, largest read, time | "
      << files.lookup_bytes_read << ", " << files.lookup_largest_read << ", " << Fixed(files.lookup_ms, 1) << " ms |\n";
  const double paste_refreshes = diary.paste_write_calls - diary.paste_file_writes;
  out << "| paste of " << options.paste << " characters: stored in order | " << (diary.paste_stored ? "yes" : "NO") << " |\n";
  out << "| paste: time until the last character shows | " << Fixed(diary.paste_ms, 1) << " ms |\n";
  out << "| paste: refreshes (write calls to the terminal) per 1000 keys | " << Fixed(paste_refreshes * 1000 / options.paste, 1)
      << " (" << Fixed(paste_refreshes, 0) << " in all; under the trace " << Fixed(diary.paste_tty_writes_traced, 0)
      << ") |\n";
  for (const auto& [label, samples] : diary.page_ms) {
    out << "| key to the next page drawn, " << label << " | median " << Fixed(Median(samples), 3) << " ms, max "
        << Fixed(Percentile(samples, 1.0), 3) << " ms (" << samples.size() << " pages) |\n";
  }
  for (const auto& [label, samples] : diary.lookup_ms) {
    out << "| writer's lookup and new date, " << label << ": key to \"New File .\" | " << Fixed(Median(samples), 2) << " ms |\n";
  }
  for (const auto& [label, samples] : diary.peak_kb) {
    out << "| peak memory, " << label << " | " << Fixed(Median(samples) / 1024, 2) << " MB |\n";
  }

  // Targets.
  verdicts.Add("echo latency median <= 1.10 x floor", Fixed(Ratio(latency, floor_latency), 2) + " x",
               Check(Ratio(latency, floor_latency), Ratio(latency, floor_latency) <= 1.10));
  verdicts.Add("echo latency p99 <= 1.5 x floor p99", Fixed(Ratio(p99, floor_p99), 2) + " x",
               Check(Ratio(p99, floor_p99), Ratio(p99, floor_p99) <= 1.5));
  verdicts.Add("CPU per key <= 1.6 x floor", Fixed(Ratio(cpu, floor_cpu), 2) + " x", Check(Ratio(cpu, floor_cpu), Ratio(cpu, floor_cpu) <= 1.6));
  verdicts.Add("instructions per key < 12,000", Grouped(me.instructions_per_key),
               Check(me.instructions_per_key, me.instructions_per_key < 12000));
  verdicts.Add("bytes to the terminal per printable key <= 1.1", Fixed(bytes, 3), Check(bytes, bytes <= 1.1));
  for (const char* state : {"title", "menu", "writer", "WaitKey"}) {
    auto it = diary.idle.find(state);
    const double wakeups = it == diary.idle.end() ? NAN : it->second.first;
    const double idle_cpu = it == diary.idle.end() ? NAN : it->second.second;
    verdicts.Add(std::string("no wake-up in ") + std::to_string(options.idle_seconds) + " s idle, " + state,
                 Fixed(wakeups, 0), Check(wakeups, wakeups == 0));
    verdicts.Add(std::string("idle CPU < 1% of a core, ") + state, Fixed(idle_cpu, 3) + "%", Check(idle_cpu, idle_cpu < 1.0));
  }
  verdicts.Add("title screen wakes once, at its deadline", Fixed(diary.title_wakeups_through_deadline, 0),
               Check(diary.title_wakeups_through_deadline,
                     diary.title_wakeups_through_deadline == 1 && diary.title_went_on_to_menu));
  verdicts.Add("<= 3 write calls on the entry file per 1000 keys (trace)", Fixed(diary.entry_writes_per_1000, 0),
               Check(diary.entry_writes_per_1000, diary.entry_writes_per_1000 <= 3));
  verdicts.Add("<= 3 write calls for 1000 one-byte writes (seam)", std::to_string(files.writes_for_1000_bytes),
               Check(files.writes_for_1000_bytes < 0 ? NAN : 0,
                     files.writes_for_1000_bytes <= 3 && files.writes_for_1000_appended <= 3));
  verdicts.Add("append reads at most 128 bytes", std::to_string(files.append_open_bytes_read),
               Check(files.append_open_bytes_read < 0 ? NAN : 0, files.append_open_bytes_read <= 128));
  verdicts.Add("the lookup streams (no read larger than the 512-byte buffer)", std::to_string(files.lookup_largest_read),
               Check(files.lookup_largest_read < 0 ? NAN : 0,
                     files.lookup_largest_read <= 512 && files.lookup_bytes_read == files.lookup_index_bytes));
  verdicts.Add("paste stored whole and in order, < 100 refreshes per 1000 keys",
               std::string(diary.paste_stored ? "stored" : "NOT stored") + ", " +
                   Fixed(paste_refreshes * 1000 / options.paste, 1),
               Check(paste_refreshes, diary.paste_stored && paste_refreshes * 1000 / options.paste < 100));
  verdicts.Add("start-up <= 1.2 x the ncurses program", Fixed(Ratio(startup, curses_startup), 2) + " x",
               Check(Ratio(startup, curses_startup), Ratio(startup, curses_startup) <= 1.2));
  verdicts.Add("peak memory <= 1.2 x the ncurses program", Fixed(Ratio(peak, curses_peak), 2) + " x",
               Check(Ratio(peak, curses_peak), Ratio(peak, curses_peak) <= 1.2));
  verdicts.Add("peak memory < 3 MB", Fixed(peak / 1024, 2) + " MB", Check(peak, peak < 3 * 1024));
  for (const char* label : {"reader, 10 MB entry", "reader, small entry", "listing, 100,000 dates", "listing, small index"}) {
    const double ms = diary.page_ms.count(label) ? Median(diary.page_ms[label]) : NAN;
    verdicts.Add(std::string("next page < 2 ms, ") + label, Fixed(ms, 3) + " ms", Check(ms, ms < 2.0));
  }
  const auto memory_same = [&](const char* small, const char* big) {
    const double a = diary.peak_kb.count(small) ? Median(diary.peak_kb[small]) : NAN;
    const double b = diary.peak_kb.count(big) ? Median(diary.peak_kb[big]) : NAN;
    verdicts.Add(std::string("peak memory within 10%: ") + small + " vs " + big, Fixed(Ratio(b, a), 3) + " x",
                 Check(Ratio(b, a), std::fabs(Ratio(b, a) - 1) <= 0.10));
  };
  memory_same("reader, 1 KB entry", "reader, 10 MB entry");
  memory_same("listing, small index", "listing, 100,000 dates");
  memory_same("writer, small index", "writer, 100,000 dates");

  out << "\nTargets:\n\n| target | measured | verdict |\n|---|---|---|\n" << verdicts.table.str();
  out << "\n" << verdicts.passed << " targets pass, " << verdicts.failed << " fail, " << verdicts.unmeasured
      << " not measured.\n";
  return out.str();
}

std::string ReportWriting(const Options& options, const std::vector<Subject>& subjects,
                          std::map<std::string, WritingFigures>& writing, const ClearFigures& clear,
                          double plain_instructions, Verdicts& verdicts) {
  std::ostringstream out;
  time_t now = time(nullptr);
  char when[64];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", gmtime(&now));
  out << "Run of " << when << " on " << Machine() << "; pty of 80 x 25, TERM=xterm-256color.\n\n";
  // The floor is the faster of the two raw echoes, by plain keys.
  std::string floor_name;
  for (const Subject& subject : subjects) {
    if (subject.kind != Subject::Kind::Floor || !writing[subject.name].ran) continue;
    if (floor_name.empty() || Median(writing[subject.name].latency_us[KeyKind::Plain]) <
                                  Median(writing[floor_name].latency_us[KeyKind::Plain])) {
      floor_name = subject.name;
    }
  }
  WritingFigures& floor = writing[floor_name];
  out << "Writing an entry at a person's pace: " << options.writing_rounds << " rounds of " << options.writing_lines
      << " lines of 59 characters and Enter (" << options.writing_lines * kLineKeys
      << " keys), keys at least " << options.pace_ms
      << " ms apart, each key taken by the programs in an order shuffled afresh. Plain keys: every character key; "
         "scrolling Enter: an Enter from line "
      << kFullFromLine + 1 << " on, when every program's text area is full and the Enter scrolls it; the figures "
      << "\"area full\" are over those lines (Enter every 60th key). The floor is the faster raw echo (\""
      << floor_name << "\"). Instructions from callgrind runs of " << options.callgrind_lines << " and "
      << options.callgrind_base_lines << " lines.\n\n";
  out << "| program | plain key median, us (vs floor) | plain p99, us (vs floor) | CPU per plain key, us (vs floor) "
         "| scrolling Enter median, us (vs floor) | scrolling Enter p99, us (vs floor) | CPU per scrolling Enter, us "
         "(vs floor) | instructions per key, area full | bytes per key, area full | bytes per scrolling Enter |\n";
  out << "|---|---|---|---|---|---|---|---|---|---|\n";
  const auto figure = [](double value, double base, int decimals) {
    return Fixed(value, decimals) + " (" + Fixed(Ratio(value, base), 2) + ")";
  };
  for (const Subject& subject : subjects) {
    WritingFigures& f = writing[subject.name];
    if (!f.ran) continue;
    out << "| " << subject.name;
    for (const KeyKind kind : {KeyKind::Plain, KeyKind::ScrollingEnter}) {
      out << " | " << figure(Median(f.latency_us[kind]), Median(floor.latency_us[kind]), 1) << " | "
          << figure(Percentile(f.latency_us[kind], 0.99), Percentile(floor.latency_us[kind], 0.99), 1) << " | "
          << figure(Median(f.cpu_us[kind]), Median(floor.cpu_us[kind]), 2);
    }
    out << " | " << Grouped(f.instructions_per_key) << " | " << Fixed(f.full_keys > 0 ? f.full_bytes / f.full_keys : NAN, 3)
        << " | " << Fixed(Median(f.scrolling_enter_bytes), 1) << " |\n";
  }
  const std::string me_name = subjects[2].name;
  WritingFigures& me = writing[me_name];
  out << "\nThe writer's last screen over a full text area (\"File saved.\" in the frame of hearts): "
      << Grouped(clear.instructions) << " instructions in the screen model and the painter (addresses made for the "
         "first time included), "
      << Grouped(clear.paint_instructions) << " in the painter alone with its addresses made, " << Fixed(clear.bytes, 0)
      << " bytes to the terminal.\n";

  const double plain_ratio = Ratio(Median(me.latency_us[KeyKind::Plain]), Median(floor.latency_us[KeyKind::Plain]));
  const double enter_ratio =
      Ratio(Median(me.latency_us[KeyKind::ScrollingEnter]), Median(floor.latency_us[KeyKind::ScrollingEnter]));
  const double full_bytes = me.full_keys > 0 ? me.full_bytes / me.full_keys : NAN;
  verdicts.Add("writing: plain key echo median <= 1.05 x floor", Fixed(plain_ratio, 2) + " x",
               Check(plain_ratio, plain_ratio <= 1.05));
  verdicts.Add("writing: scrolling Enter echo median <= 1.15 x floor", Fixed(enter_ratio, 2) + " x",
               Check(enter_ratio, enter_ratio <= 1.15));
  verdicts.Add("writing, area full: <= 2,000 instructions per key", Grouped(me.instructions_per_key),
               Check(me.instructions_per_key, me.instructions_per_key <= 2000));
  verdicts.Add("writing, area full: <= 1.15 bytes per key", Fixed(full_bytes, 3), Check(full_bytes, full_bytes <= 1.15));
  verdicts.Add("plain keys (back to back): <= 1,561 instructions per key", Grouped(plain_instructions),
               Check(plain_instructions, plain_instructions <= 1561));
  verdicts.Add("clearing a full text area for the framed screen < 50,000 instructions", Grouped(clear.instructions),
               Check(clear.instructions, clear.instructions < 50000));
  verdicts.Add("writing: the entry holds exactly what was typed", me.stored ? "yes" : "NO",
               Check(me.ran ? 0 : NAN, me.stored));
  return out.str();
}

// ---------------------------------------------------------------------------------

void Usage() {
  std::cerr << "usage: quillory_bench --diary PATH --floor PATH --curses PATH [--compare PATH] [--out FILE]\n"
               "       [--scratch DIR] [--rounds N] [--keys N] [--startup-rounds N] [--idle-seconds N] [--page-turns N]\n"
               "       [--callgrind-keys N] [--callgrind-base N] [--paste N] [--no-callgrind] [--no-editors]\n"
               "       [--lines N] [--writing-rounds N] [--pace-ms N] [--callgrind-lines N] [--callgrind-base-lines N]\n"
               "       [--clear-frame PATH] [--writing-only] [--quick] [--keep]\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    const auto number = [&](int& into) {
      const std::string text = value();
      into = std::atoi(text.c_str());
      return into > 0;
    };
    bool ok = true;
    if (arg == "--diary") options.diary = value();
    else if (arg == "--floor") options.floor = value();
    else if (arg == "--curses") options.curses = value();
    else if (arg == "--compare") options.compare = value();
    else if (arg == "--out") options.out = value();
    else if (arg == "--scratch") options.scratch = value();
    else if (arg == "--rounds") ok = number(options.rounds);
    else if (arg == "--keys") ok = number(options.keys);
    else if (arg == "--startup-rounds") ok = number(options.startup_rounds);
    else if (arg == "--idle-seconds") ok = number(options.idle_seconds);
    else if (arg == "--page-turns") ok = number(options.page_turns);
    else if (arg == "--callgrind-keys") ok = number(options.callgrind_keys);
    else if (arg == "--callgrind-base") ok = number(options.callgrind_base);
    else if (arg == "--paste") ok = number(options.paste) && options.paste >= 10;
    else if (arg == "--lines") ok = number(options.writing_lines) && options.writing_lines > kFullFromLine;
    else if (arg == "--writing-rounds") ok = number(options.writing_rounds);
    else if (arg == "--pace-ms") ok = number(options.pace_ms);
    else if (arg == "--callgrind-lines") ok = number(options.callgrind_lines);
    else if (arg == "--callgrind-base-lines") ok = number(options.callgrind_base_lines);
    else if (arg == "--polling-floor") options.polling_floor = value();
    else if (arg == "--clear-frame") options.clear_frame = value();
    else if (arg == "--no-callgrind") options.callgrind = false;
    else if (arg == "--writing-only") options.writing_only = true;
    else if (arg == "--no-editors") options.editors = false;
    else if (arg == "--keep") options.keep = true;
    else if (arg == "--quick") {
      options.rounds = 1;
      options.keys = 300;
      options.startup_rounds = 3;
      options.callgrind_keys = 200;
      options.callgrind_base = 50;
      options.idle_seconds = 3;
      options.page_turns = 3;
      options.writing_lines = 28;
      options.writing_rounds = 1;
      options.pace_ms = 20;
      options.callgrind_lines = 27;
      options.callgrind_base_lines = 25;
    } else ok = false;
    if (!ok) return false;
  }
  // The programs run in directories of their own.
  for (std::string* path : {&options.diary, &options.floor, &options.curses, &options.compare, &options.polling_floor,
                            &options.clear_frame}) {
    if (!path->empty()) *path = std::filesystem::absolute(*path).string();
  }
  return !options.diary.empty() && !options.floor.empty() && !options.curses.empty() &&
         options.callgrind_keys > options.callgrind_base && options.keys <= 1300 &&
         options.callgrind_base_lines >= kFullFromLine && options.callgrind_lines > options.callgrind_base_lines;
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::string scratch_root = options.scratch;
  if (scratch_root.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qy-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::cerr << "bench: cannot make a scratch directory: " << strerror(errno) << "\n";
      return 3;
    }
    scratch_root = pattern;
  }
  std::filesystem::create_directories(scratch_root);
  Scratch scratch(scratch_root);

  std::vector<Subject> subjects = {FloorSubject(options.floor), CursesSubject(options.curses),
                                   DiarySubject(options.diary)};
  subjects.push_back(PollingFloorSubject(options.polling_floor.empty() ? options.floor : options.polling_floor));
  if (!options.compare.empty()) {
    Subject other = DiarySubject(options.compare);
    other.name += " (compared build)";
    subjects.push_back(std::move(other));
  }
  if (options.editors) {
    for (Subject& editor : EditorSubjects()) subjects.push_back(std::move(editor));
  }
  const Subject& diary = subjects[2];
  std::map<std::string, ProgramFigures> figures;
  DiaryFigures diary_figures;

  Note("file layer, in-process");
  const FileLayerFigures files = MeasureFileLayer(scratch_root);
  if (!files.error.empty()) Note("file layer: " + files.error);
  std::map<std::string, WritingFigures> writing;
  Note("writing an entry at a person's pace");
  MeasureWriting(subjects, options, scratch, writing);
  if (options.callgrind) {
    Note("instructions per key of the entry (callgrind)");
    MeasureWritingInstructions(subjects, options, scratch, writing);
  }
  Note("the writer's last screen (callgrind)");
  const ClearFigures clear = MeasureClearFrame(options, scratch);
  if (options.writing_only) {
    Verdicts verdicts;
    const std::string report =
        ReportWriting(options, subjects, writing, clear, figures[diary.name].instructions_per_key, verdicts);
    std::cout << report << "\nTargets:\n\n| target | measured | verdict |\n|---|---|---|\n" << verdicts.table.str() << std::flush;
    if (!options.out.empty()) WriteAll(options.out, report);
    if (!options.keep) {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_root, ignored);
    }
    return writing[diary.name].ran ? 0 : 3;
  }
  Note("start-up");
  MeasureStartup(subjects, options, scratch, figures);
  Note("typing");
  MeasureTyping(subjects, options, scratch, figures);
  if (options.callgrind) {
    Note("instructions per key (callgrind)");
    MeasureInstructions(subjects, options, scratch, figures);
  }
  Note("write calls (strace)");
  MeasureWriteCalls(diary, scratch, diary_figures);
  Note("paste");
  MeasurePaste(diary, options, scratch, diary_figures);
  Note("idle");
  MeasureIdle(subjects, diary, options, scratch, figures, diary_figures);
  Note("pages");
  MeasurePages(diary, options, scratch, diary_figures);

  Verdicts verdicts;
  const std::string writing_report =
      ReportWriting(options, subjects, writing, clear, figures[diary.name].instructions_per_key, verdicts);
  const std::string report = writing_report + "\n" + Report(options, subjects, figures, diary_figures, files, verdicts);
  std::cout << report << std::flush;
  if (!options.out.empty()) WriteAll(options.out, report);
  if (!options.keep) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_root, ignored);
  } else {
    Note("kept the scratch directory " + scratch_root);
  }
  const bool diary_measured = figures[diary.name].ran && files.error.empty();
  return diary_measured && verdicts.unmeasured == 0 ? 0 : 3;
}

}  // namespace
}  // namespace qy::bench

int main(int argc, char** argv) { return qy::bench::Run(argc, argv); }
