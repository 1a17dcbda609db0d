// Typing, start-up, instructions per key, write calls, the paste and idle: the diary
// beside the floor, the curses echo and the editors.
// Longer than 500 lines: the measures of the keys typed back to back, one after another
// on the same launched programs and trace helpers; each is short, and apart they would
// share those helpers through a header for no other reader.
#include <signal.h>
#include <sys/stat.h>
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

#include "proc_stats.h"
#include "runner.h"

namespace qy::bench {
// ---------------------------------------------------------------------------------
// Start-up and peak memory at the first screen

void MeasureStartup(const std::vector<Subject>& subjects, const Options& options, Scratch& scratch,
                    std::map<std::string, ProgramFigures>& figures) {
  // Each round starts the programs in an order shuffled afresh: in a fixed order a
  // program always starts right after the same one, which was measured to cost one of
  // two identical builds a quarter more than the other.
  std::mt19937 shuffle(25);
  std::vector<const Subject*> order;
  for (const Subject& subject : subjects) order.push_back(&subject);
  for (int round = 0; round < options.startup_rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const Subject* each : order) {
      const Subject& subject = *each;
      int64_t startup_ns = 0;
      auto child = Launch(subject, scratch.NewDir("start"), {}, kWaitMs, &startup_ns);
      if (!child) continue;
      figures[subject.name].startup_ms.push_back(static_cast<double>(startup_ns) / 1e6);
      figures[subject.name].startup_peak_kb.push_back(static_cast<double>(PeakKb(child->Pid())));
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
        f.cpu_per_key_us.push_back(static_cast<double>(CpuNs(t.child->Pid()) - t.cpu_before) / 1e3 /
                                   t.typed);
        f.bytes_per_key.push_back(static_cast<double>(t.child->BytesOut() - t.bytes_before) /
                                  t.typed);
        f.peak_kb.push_back(static_cast<double>(PeakKb(t.child->Pid())));
      }
      t.child->Stop();
    }
  }
}

namespace {

// ---------------------------------------------------------------------------------
// Instructions per key under callgrind: two runs typing N and M keys; the difference
// over N - M cancels start-up and exit.

double CallgrindRun(const Subject& subject, const std::string& valgrind, int keys,
                    Scratch& scratch) {
  const std::string dir = scratch.NewDir("callgrind");
  const std::string out = dir + "/callgrind.out";
  auto child = TypingUnderCallgrind(subject, valgrind, dir, out);
  if (!child) return NAN;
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

}  // namespace

void MeasureInstructions(const std::vector<Subject>& subjects, const Options& options,
                         Scratch& scratch, std::map<std::string, ProgramFigures>& figures) {
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty()) {
    Note("valgrind is not installed: no instruction counts");
    return;
  }
  for (const Subject& subject : subjects) {
    if (subject.aa_copy) continue;
    const double many = CallgrindRun(subject, valgrind, options.callgrind_keys, scratch);
    const double few = CallgrindRun(subject, valgrind, options.callgrind_base, scratch);
    figures[subject.name].instructions_per_key =
        (many - few) / (options.callgrind_keys - options.callgrind_base);
  }
}

namespace {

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
  return {strace, "-f", "-qq", "-ttt", "-e", "trace=write,pwrite64,writev,pwritev,pwritev2",
          "-o",   out,  "--"};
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

}  // namespace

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
  if (stored.size() != static_cast<size_t>(keys))
    Note("traced diary: the entry holds " + std::to_string(stored.size()) + " bytes");
}

void MeasurePacedWriteCalls(const Subject& diary, Scratch& scratch, DiaryFigures& figures) {
  const std::string strace = FindProgram("strace");
  if (strace.empty()) return;
  const std::string dir = scratch.NewDir("paced-writes");
  const std::string trace = dir + "/../paced-writes.trace";
  auto child = Launch(diary, dir, StracePrefix(strace, trace), kSlowWaitMs);
  if (!child || !DiaryToTyping(*child, kSlowWaitMs)) {
    Note("traced diary (paced) never reached typing");
    return;
  }
  constexpr int kKeys = 75;
  constexpr int kPaceMs = 200;
  const double from = RealSeconds();
  for (int i = 0; i < kKeys; ++i) {
    const int64_t sent = NowNs();
    child->Pump(0);
    if (child->TimedKey(Key(i), 1000, kSlowWaitMs) < 0) {
      Note("traced diary (paced): no echo");
      return;
    }
    // The rest of the key's time in the OS: the next key comes kPaceMs after this one.
    const int64_t left_ns = kPaceMs * 1000000LL - (NowNs() - sent);
    if (left_ns > 0) child->Settle(static_cast<int>(left_ns / 1000000), kSlowWaitMs);
  }
  const double to = RealSeconds();
  child->Send(kEsc);
  child->WaitForText(12, 33, "File saved.", kSlowWaitMs);
  child->Stop();
  const auto [tty, other] = CountWrites(ReadTrace(trace), from, to);
  (void)tty;
  figures.paced_entry_writes_per_1000 = other * 1000.0 / kKeys;
  figures.paced_ms = kPaceMs;
}

namespace {

// The times of the sync calls (fdatasync, fsync) and of the write calls on anything but
// the terminal in a trace.
struct TracedFileCalls {
  std::vector<double> syncs;
  std::vector<double> writes;
};

TracedFileCalls ReadFileCalls(const std::string& path) {
  TracedFileCalls calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string pid;
    double time = 0;
    std::string call;
    if (!(fields >> pid >> time >> call)) continue;
    if (call.find("resumed>") != std::string::npos || call.find("<...") == 0) continue;
    if (call.rfind("fdatasync(", 0) == 0 || call.rfind("fsync(", 0) == 0) {
      calls.syncs.push_back(time);
    } else if (call.find("write") != std::string::npos && call.rfind("write(1,", 0) != 0) {
      calls.writes.push_back(time);
    }
  }
  return calls;
}

int CountBetween(const std::vector<double>& times, double from, double to) {
  int count = 0;
  for (double time : times) count += time >= from && time <= to ? 1 : 0;
  return count;
}

}  // namespace

// Keys typed half a second apart, as slowly as a person thinking: every gap is a pause
// of the write rule, so each key is written out and synced; the directory needs a sync
// only for a new file. The syncs and writes from the first key to "File saved.".
void MeasureSlowTypingSyncs(const Subject& diary, Scratch& scratch, DiaryFigures& figures) {
  const std::string strace = FindProgram("strace");
  if (strace.empty()) return;
  const std::string dir = scratch.NewDir("slow-syncs");
  const std::string trace = dir + "/../slow-syncs.trace";
  auto child =
      Launch(diary, dir,
             {strace, "-f", "-qq", "-ttt", "-e",
              "trace=write,pwrite64,writev,pwritev,pwritev2,fsync,fdatasync", "-o", trace, "--"},
             kSlowWaitMs);
  if (!child || !DiaryToTyping(*child, kSlowWaitMs)) {
    Note("slow typing: the traced diary never reached typing");
    return;
  }
  const int keys = 40;
  const double from = RealSeconds();
  for (int i = 0; i < keys; ++i) {
    const double due = from + i * 0.5;
    while (RealSeconds() < due) child->Pump(static_cast<int>((due - RealSeconds()) * 1000) + 1);
    if (child->TimedKey(Key(i), 1000, kSlowWaitMs) < 0) {
      Note("slow typing: no echo");
      return;
    }
  }
  child->Send(kEsc);
  if (!child->WaitForText(12, 33, "File saved.", kSlowWaitMs)) {
    Note("slow typing: no \"File saved.\"");
    return;
  }
  const double to = RealSeconds();
  child->Stop();
  const TracedFileCalls calls = ReadFileCalls(trace);
  figures.slow_keys = keys;
  figures.slow_syncs_per_1000 = CountBetween(calls.syncs, from, to) * 1000.0 / keys;
  figures.slow_writes_per_1000 = CountBetween(calls.writes, from, to) * 1000.0 / keys;
  const std::string stored = ReadAll(dir + "/" + TodayEntryDate());
  if (stored.size() != static_cast<size_t>(keys))
    Note("slow typing: the entry holds " + std::to_string(stored.size()) + " bytes");
}

namespace {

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

}  // namespace

void MeasurePaste(const Subject& diary, const Options& options, Scratch& scratch,
                  DiaryFigures& figures) {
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
    if (calls_before >= 0 && calls_after >= 0)
      figures.paste_write_calls = static_cast<double>(calls_after - calls_before);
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

namespace {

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

}  // namespace

void MeasureIdle(const std::vector<Subject>& subjects, const Subject& diary, const Options& options,
                 Scratch& scratch, std::map<std::string, ProgramFigures>& figures,
                 DiaryFigures& diary_figures) {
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
    const double wakeups =
        static_cast<double>(ContextSwitches(c.child->Pid()).Total() - c.switches.Total());
    const double cpu_percent =
        static_cast<double>(CpuNs(c.child->Pid()) - c.cpu) / (options.idle_seconds * 1e9) * 100.0;
    if (!c.program.empty()) {
      figures[c.program].idle_wakeups = wakeups;
      figures[c.program].idle_cpu_percent = cpu_percent;
    }
    if (c.program.empty() || c.program == diary.name)
      diary_figures.idle[c.label] = {wakeups, cpu_percent};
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
    diary_figures.title_wakeups_through_deadline =
        static_cast<double>(after.voluntary - c.switches.voluntary);
    diary_figures.title_forced_through_deadline =
        static_cast<double>(after.forced - c.switches.forced);
    diary_figures.title_went_on_to_menu = c.child->WaitForText(16, 25, kMenuPrompt, kWaitMs);
  }
  for (IdleCase& c : cases) c.child->Stop();
}

}  // namespace qy::bench
