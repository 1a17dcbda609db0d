// Writing an entry at a person's pace, its instructions per key, and the writer's last
// screen under callgrind.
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
namespace {
// ---------------------------------------------------------------------------------
// Writing an entry as a person types it: lines of 59 characters and Enter, keys at
// least `pace_ms` apart to each program, the programs taking each key in an order
// shuffled afresh; the diary's visit ends with Esc and a key. Latency, CPU and bytes
// are taken per key and kept by the key's kind.

std::string WritingText(int lines) {
  static const char* const kWords[] = {
      "the",    "morning", "was",   "quiet",  "and",    "I",       "wrote",   "about", "yesterday",
      "walk",   "along",   "river", "where",  "light",  "fell",    "on",      "water", "while",
      "we",     "talked",  "of",    "small",  "things", "after",   "rain",    "my",    "sister",
      "called", "late",    "again", "garden", "bread",  "letter",  "slowly",  "today", "train",
      "old",    "friend",  "house", "under",  "trees",  "evening", "thought", "it"};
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

}  // namespace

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
        const int64_t first_ns =
            w.child->TimedKey(text.substr(static_cast<size_t>(i), 1), 1000, 2000);
        if (first_ns < 0) {
          Note(w.subject->name + ": no echo for key " + std::to_string(i) + " of the entry\n" +
               w.child->Dump());
          w.stopped = true;
          continue;
        }
        figures[w.subject->name].latency_us[KindOf(i)].push_back(static_cast<double>(first_ns) /
                                                                 1e3);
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
        w.child->Stop();  // the entry is read back with the program ended
        const bool stored = ended && w.subject->entry_text(w.child->Dir()) == text;
        if (!stored)
          Note(w.subject->name + ": the entry does not hold the typed text\n" + w.child->Dump());
        f.stored = f.stored && stored;
      }
      w.child->Stop();
    }
  }
}

namespace {

// Instructions per key with the text area full: callgrind runs typing the entry's first
// N and M lines (both past a full area), each key waited for; the diary's visit ends
// with Esc and a key in both.
double CallgrindWritingRun(const Subject& subject, const std::string& valgrind, int lines,
                           Scratch& scratch) {
  const std::string dir = scratch.NewDir("callgrind-write");
  const std::string out = dir + "/callgrind.out";
  auto child = TypingUnderCallgrind(subject, valgrind, dir, out);
  if (!child) return NAN;
  const std::string text = WritingText(lines);
  for (size_t i = 0; i < text.size(); ++i) {
    child->Pump(0);
    if (child->TimedKey(text.substr(i, 1), 3000, kSlowWaitMs) < 0) {
      Note(subject.name + " under callgrind: no echo for key " + std::to_string(i) +
           " of the entry");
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

}  // namespace

void MeasureWritingInstructions(const std::vector<Subject>& subjects, const Options& options,
                                Scratch& scratch, std::map<std::string, WritingFigures>& figures) {
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty()) return;
  for (const Subject& subject : subjects) {
    if (subject.aa_copy) continue;
    const double many = CallgrindWritingRun(subject, valgrind, options.callgrind_lines, scratch);
    const double few =
        CallgrindWritingRun(subject, valgrind, options.callgrind_base_lines, scratch);
    figures[subject.name].instructions_per_key =
        (many - few) / ((options.callgrind_lines - options.callgrind_base_lines) * kLineKeys);
  }
}

namespace {

double ClearFrameRun(const Options& options, const std::string& valgrind, const std::string& dir,
                     const std::string& part, double* bytes) {
  const std::string out = dir + "/callgrind-" + part + ".out";
  const std::string command = "'" + valgrind +
                              "' -q --tool=callgrind --collect-atstart=no --callgrind-out-file='" +
                              out + "' '" + options.clear_frame + "' xterm-256color " + part +
                              " > '" + dir + "/bytes' 2>'" + dir + "/log'";
  int status;
  {
    const SpawnCpu on(SpawnOn::AnyCpu);  // as the other callgrind runs
    status = std::system(command.c_str());
  }
  if (status != 0) {
    Note("the framed screen's program failed: " + ReadAll(dir + "/log"));
    return NAN;
  }
  if (bytes) *bytes = std::strtod(ReadAll(dir + "/bytes").c_str(), nullptr);
  return CallgrindTotal(out);
}

}  // namespace

ClearFigures MeasureClearFrame(const Options& options, Scratch& scratch) {
  ClearFigures figures;
  const std::string valgrind = FindProgram("valgrind");
  if (valgrind.empty() || options.clear_frame.empty()) return figures;
  const std::string dir = scratch.NewDir("clear-frame");
  figures.instructions = ClearFrameRun(options, valgrind, dir, "all cold", &figures.bytes);
  figures.paint_instructions = ClearFrameRun(options, valgrind, dir, "paint warm", nullptr);
  return figures;
}

}  // namespace qy::bench
