// The figures the runner gathers, by program and by measurement, before the report
// turns them into tables.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qy::bench {

struct ProgramFigures {
  std::vector<double> latency_us;
  std::vector<double> last_byte_us;
  std::vector<double> cpu_per_key_us;  // one per round
  std::vector<double> bytes_per_key;
  std::vector<double> startup_ms;
  std::vector<double> startup_peak_kb;  // at the first frame
  std::vector<double> peak_kb;
  double instructions_per_key = NAN;
  // The same keys at a person's pace (a key every `pace_ms`, so a write-out a second).
  double paced_instructions_per_key = NAN;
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
  // The same at a person's pace (a key every `paced_ms`): the entry is written once a
  // second at most and at each pause, so every key after a pause costs a write.
  double paced_entry_writes_per_1000 = NAN;
  int paced_ms = 0;
  double tty_writes_per_key = NAN;
  // Keys typed half a second apart: syncs (fdatasync, fsync) and write calls on files
  // per 1000 keys, from the system call trace of `slow_keys` keys, the close included.
  double slow_syncs_per_1000 = NAN;
  double slow_writes_per_1000 = NAN;
  int slow_keys = 0;
  // The paste.
  bool paste_stored = false;
  double paste_write_calls = NAN;  // every write call while the paste was taken
  double paste_file_writes = NAN;  // of those, on the entry file (from the trace)
  double paste_tty_writes_traced = NAN;
  double paste_ms = NAN;
  // Pages.
  std::map<std::string, std::vector<double>> page_ms;  // by case
  std::map<std::string, std::vector<double>> peak_kb;  // by case
  std::map<std::string, std::vector<double>> lookup_ms;
};

// Writing an entry: a line is 59 characters and Enter.
constexpr int kLineKeys = 60;
// From this line on every program's text area is full: the diary's (rows 5 to 21) after
// 17 lines, the editors' after at most 24.
constexpr int kFullFromLine = 24;

// The writer's last screen over a full text area ("File saved." in the frame of
// hearts): the screen model's and the painter's instructions, and the bytes sent.
struct ClearFigures {
  double instructions = NAN;        // the model and the painter, addresses still to make
  double paint_instructions = NAN;  // the painter alone, its addresses made
  double bytes = NAN;
};

}  // namespace qy::bench
