// The report: the tables of medians and ratios, and a verdict for each target.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"

namespace qy::bench {

// The targets' table: one row per target with what was measured and its verdict.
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

// Over blocks of keys taken at the same moments by two programs: the ratio of their
// medians in each block, and the median and quartiles of those ratios.
struct BlockRatios {
  double median = NAN;
  double low = NAN;   // first quartile
  double high = NAN;  // third quartile
  size_t blocks = 0;
};
BlockRatios PairedRatios(const std::vector<double>& a, const std::vector<double>& b, size_t block);

// The keys back to back (--typing-only): the table of every program, the first byte of
// the echo side by side (per block, against the floor and nano), and the A/A spread.
std::string ReportTyping(const Options& options, const std::vector<Subject>& subjects,
                         std::map<std::string, ProgramFigures>& figures, Verdicts& verdicts);

// The entry typed at a person's pace, and the writer's last screen.
std::string ReportWriting(const Options& options, const std::vector<Subject>& subjects,
                          std::map<std::string, WritingFigures>& writing, const ClearFigures& clear,
                          double plain_instructions, Verdicts& verdicts);
// The encrypted diary beside the plain one (and the plain one beside its second copy,
// the noise): instructions per key in each shape and the echo, with their targets. Empty
// when the run had no encrypted diary.
std::string ReportSealed(const Options& options, const std::vector<Subject>& subjects,
                         std::map<std::string, ProgramFigures>& figures,
                         std::map<std::string, WritingFigures>& writing, Verdicts& verdicts);
// The start-up alone (--startup-only): time to the first frame and the peak memory
// there, beside the ncurses program.
std::string ReportStartup(const Options& options, const std::vector<Subject>& subjects,
                          std::map<std::string, ProgramFigures>& figures, Verdicts& verdicts);
// Everything else: typing, start-up, memory, instructions, write calls, the paste,
// idle, pages and the file layer.
std::string Report(const Options& options, const std::vector<Subject>& subjects,
                   std::map<std::string, ProgramFigures>& figures, DiaryFigures& diary,
                   const FileLayerFigures& files, Verdicts& verdicts);

}  // namespace qy::bench
