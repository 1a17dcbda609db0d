/*
 * Starts a program to be measured, waits until it is ready for keys, and holds the number
 * formatting and file reading that the measurements share. A missing figure is NaN: CallgrindTotal
 * returns it when it finds no total, Ratio passes it on, and Fixed and Grouped print it as n/a.
 * TypingUnderCallgrind builds on Launch, and both answer a failed start with a Note and a null
 * pointer, so callers must check.
 */
#include "runner.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qy::bench {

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
  // The sign is kept apart so that only digits are counted below; otherwise -123 would come out as
  // -,123.
  const std::string digits = std::to_string(whole < 0 ? -whole : whole);
  std::string out = whole < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits left, this one included, are a multiple of three: 1234567
    // gets them at i = 1 and i = 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

double Ratio(double a, double b) { return Missing(a) || Missing(b) || b == 0 ? NAN : a / b; }

// A file that can't be opened reads as an empty string, the same as an empty file.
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

void Note(const std::string& text) {
  // Set at the first call, so times count from the first note.
  static const int64_t began = NowNs();
  char elapsed[32];
  snprintf(elapsed, sizeof elapsed, "[%6.1f s] ", static_cast<double>(NowNs() - began) / 1e9);
  std::cerr << "bench: " << elapsed << text << "\n";
}

std::unique_ptr<PtyChild> Launch(const Subject& subject, const std::string& dir,
                                 const std::vector<std::string>& prefix, int timeout_ms,
                                 int64_t* startup_ns, SpawnOn where) {
  if (subject.prepare && !subject.prepare(dir)) {
    Note(subject.name + ": its directory could not be made ready");
    return nullptr;
  }
  auto child = std::make_unique<PtyChild>(dir);
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), subject.argv.begin(), subject.argv.end());
  std::string error;
  bool started;
  {
    // The braces destroy `on` once Start returns, before the wait for the first screen.
    const SpawnCpu on(where);
    started = child->Start(argv, error);
  }
  if (!started) {
    Note(subject.name + ": " + error);
    return nullptr;
  }
  if (!subject.started(*child, timeout_ms)) {
    Note(subject.name + ": its first screen never came\n" + child->Dump());
    return nullptr;
  }
  // Taken before settling, so the settle time is not counted as start-up.
  if (startup_ns) *startup_ns = NowNs() - child->StartedNs();
  if (subject.settle_ms > 0) child->Settle(subject.settle_ms, timeout_ms);
  return child;
}

std::unique_ptr<PtyChild> TypingUnderCallgrind(const Subject& subject, const std::string& valgrind,
                                               const std::string& dir, const std::string& out) {
  auto child = Launch(subject, dir,
                      {valgrind, "-q", "--log-file=" + dir + "/valgrind.log", "--tool=callgrind",
                       "--callgrind-out-file=" + out},
                      kSlowWaitMs, nullptr, SpawnOn::AnyCpu);
  if (!child) return nullptr;
  if (!subject.to_typing(*child, kSlowWaitMs)) {
    Note(subject.name + " under callgrind: never reached typing\n" + child->Dump());
    return nullptr;
  }
  return child;
}

double CallgrindTotal(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  double total = NAN;
  while (std::getline(in, line)) {
    // The last matching line wins, and strtod takes just the first number after the colon.
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
      total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return total;
}

}  // namespace qy::bench
