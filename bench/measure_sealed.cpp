// The encrypted diary beside the plain one: its instructions per key at a person's pace
// (callgrind), and the report that sets it beside the plain diary in every shape, with
// the spread of the plain diary against its A/A copy as the noise.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "proc_stats.h"
#include "report.h"
#include "runner.h"

namespace qy::bench {
namespace {

// Keys a to z from row 5, key i sent `pace_ms` x i after the first (each waited for),
// under callgrind: a write-out comes a second after the first byte it holds, every
// 1000 / pace_ms keys, as it comes at a person's pace.
double PacedCallgrindRun(const Subject& subject, const std::string& valgrind, int keys, int pace_ms,
                         Scratch& scratch) {
  const std::string dir = scratch.NewDir("callgrind-paced");
  const std::string out = dir + "/callgrind.out";
  auto child = TypingUnderCallgrind(subject, valgrind, dir, out);
  // NAN stands for a failed run. It passes through the subtraction in MeasurePacedInstructions, so
  // one failed run leaves no per-key number that looks real.
  if (!child) return NAN;
  const int64_t start = NowNs();
  for (int i = 0; i < keys; ++i) {
    // Each due time counts from the start and not from the key before, so a slow echo delays later
    // keys only until the schedule is caught up. At a pace of 200 ms key 3 is due 600 ms after the
    // start. The cast comes first because the product in nanoseconds outgrows 32 bits: at that
    // pace by key 11.
    const int64_t due = start + static_cast<int64_t>(i) * pace_ms * 1'000'000;
    const int64_t left = due - NowNs();
    // The division drops the part of a millisecond, and the added one makes up for it: with 2.5 ms
    // left, 3 ms are asked for. A key already overdue skips the wait and goes at once.
    if (left > 0) child->Settle(static_cast<int>(left / 1'000'000) + 1, kSlowWaitMs);
    if (child->TimedKey(Key(i), 1000, kSlowWaitMs) < 0) {
      Note(subject.name + " under callgrind (paced): no echo for key " + std::to_string(i));
      return NAN;
    }
  }
  // Callgrind writes its totals when the program under it ends, so the child has to be stopped
  // before the file is read.
  child->Stop(kSlowWaitMs);
  return CallgrindTotal(out);
}

// How far two identical programs fall apart in this run: the A/A copy's ratio of
// medians to the diary's, and the quartiles of its ratios over blocks of keys taken at
// the same moments, whichever lies farthest from 1.
double Noise(const std::vector<double>& copy, const std::vector<double>& diary, size_t block) {
  // The block ratios compare keys of the same stretch of the run, which the ratio of the overall
  // medians cannot do; both kinds of difference count towards the noise.
  const BlockRatios blocks = PairedRatios(copy, diary, block);
  // With a ratio of medians of 1.01 and quartiles of 0.97 and 1.02, the distances are 0.01, 0.03
  // and 0.02, and the noise is 0.03.
  return std::max({std::fabs(Ratio(Median(copy), Median(diary)) - 1), std::fabs(blocks.low - 1),
                   std::fabs(blocks.high - 1)});
}

std::string Blocks(const BlockRatios& ratios) {
  return Fixed(ratios.median, 3) + " [" + Fixed(ratios.low, 3) + ", " + Fixed(ratios.high, 3) + "]";
}

// Tests both sides of 1: with a limit of 0.03, a ratio of 0.95 fails just as 1.05 does. A missing
// ratio or limit gives no answer at all, so that an absent measurement is not counted as a
// failure.
std::optional<bool> Within(double ratio, double limit) {
  if (Missing(ratio) || Missing(limit)) return std::nullopt;
  return std::fabs(ratio - 1) <= limit;
}

std::string Percent(double fraction) { return Fixed(fraction * 100, 1) + " %"; }

}  // namespace

// Types two different numbers of keys into each diary and divides the difference of the totals by
// the difference in keys, which cancels the start and the exit. For example, 900 million
// instructions for 300 keys and 500 million for 100 give 400 million over 200, or 2 million per
// key. The two key counts in the options must differ, since their difference is the divisor.
void MeasurePacedInstructions(const std::vector<Subject>& subjects, const Options& options,
                              Scratch& scratch, std::map<std::string, ProgramFigures>& figures) {
  const std::string valgrind = FindProgram("valgrind");
  // Leaves without a note, as MeasureInstructions notes the lack of valgrind itself; the paced
  // figures keep their initial values.
  if (valgrind.empty()) return;
  for (const Subject& subject : subjects) {
    // The A/A copy serves as the noise of the echo times only, so no callgrind runs are spent on
    // it.
    if (subject.kind != Subject::Kind::Diary || subject.aa_copy) continue;
    const double many =
        PacedCallgrindRun(subject, valgrind, options.callgrind_keys, options.pace_ms, scratch);
    const double few =
        PacedCallgrindRun(subject, valgrind, options.callgrind_base, options.pace_ms, scratch);
    figures[subject.name].paced_instructions_per_key =
        (many - few) / (options.callgrind_keys - options.callgrind_base);
  }
}

// Returns the report's section as text and also adds six verdicts: three on instructions, two on
// echo medians and one on the stored entry. Without both a plain and an encrypted diary it returns
// an empty string and adds none.
std::string ReportSealed(const Options& options, const std::vector<Subject>& subjects,
                         std::map<std::string, ProgramFigures>& figures,
                         std::map<std::string, WritingFigures>& writing, Verdicts& verdicts) {
  const Subject* plain = nullptr;
  const Subject* sealed = nullptr;
  const Subject* twin = nullptr;
  for (const Subject& subject : subjects) {
    if (subject.kind != Subject::Kind::Diary) continue;
    // The name is tested first, or the encrypted diary, being of the Diary kind too, could be
    // taken for the plain one. Of several plain diaries the first is kept.
    if (subject.name == kEncryptedName) {
      sealed = &subject;
    } else if (subject.aa_copy) {
      twin = &subject;
    } else if (!plain) {
      plain = &subject;
    }
  }
  if (!plain || !sealed) return "";
  // These references stay good while the lambdas below look up other names, because inserting into
  // a std::map does not move its elements.
  ProgramFigures& p = figures[plain->name];
  ProgramFigures& s = figures[sealed->name];
  WritingFigures& pw = writing[plain->name];
  WritingFigures& sw = writing[sealed->name];
  // The return type is spelled out because a plain lambda would return by value and copy the whole
  // vector of latencies at each call.
  const auto echo = [&](const Subject* subject) -> const std::vector<double>& {
    return figures[subject->name].latency_us;
  };
  const auto paced_echo = [&](const Subject* subject) -> const std::vector<double>& {
    return writing[subject->name].latency_us[KeyKind::Plain];
  };
  constexpr size_t kBlock = 100;       // keys back to back, as the echo's own table
  constexpr size_t kPacedBlock = 200;  // plain keys at a person's pace
  // Both lambdas dereference their subject, so the copy is checked before they are called. Without
  // a copy the noise is NAN and there is no limit to hold the echo against.
  const double echo_noise = twin ? Noise(echo(twin), echo(plain), kBlock) : NAN;
  const double paced_noise = twin ? Noise(paced_echo(twin), paced_echo(plain), kPacedBlock) : NAN;

  std::ostringstream out;
  out << "\nThe encrypted diary beside the plain one (the same build; the encrypted diary "
         "started in a folder with a key file, its passphrase typed on the passphrase screen "
         "before the keys; the key's derivation, like the rest of the start, cancels out of "
         "the instruction counts, which are differences of two runs). Instructions per key: "
         "back to back, "
      << options.callgrind_keys << " and " << options.callgrind_base
      << " keys; at a person's pace, the same keys one every " << options.pace_ms
      << " ms (a write-out a second, every " << Fixed(1000.0 / options.pace_ms, 0)
      << " keys); area full, " << options.callgrind_lines << " and " << options.callgrind_base_lines
      << " lines of the entry. Echo: the first byte's median, keys back to back and the "
         "entry's plain keys at a person's pace, the programs taking the keys in turn, and the "
         "ratios over blocks of "
      << kBlock << " and " << kPacedBlock
      << " keys taken at the same moments (median [q1, q3]). The noise is the A/A copy's "
         "largest distance from the plain diary, by its ratio of medians or its quartiles. "
         "Every ratio is to \""
      << plain->name << "\".\n\n"
      << "| program | instructions per key, back to back (vs plain) | at a person's pace (vs "
         "plain) | area full (vs plain) | echo back to back, us (vs plain; per block) | echo at "
         "a person's pace, us (vs plain; per block) |\n|---|---|---|---|---|---|\n";
  // The plain diary gets a row as well, compared with itself, and so does the A/A copy, whose row
  // shows the spread behind the noise.
  for (const Subject& each : subjects) {
    if (each.kind != Subject::Kind::Diary) continue;
    const Subject* subject = &each;
    ProgramFigures& f = figures[subject->name];
    WritingFigures& w = writing[subject->name];
    const auto versus = [](double value, double base) {
      return Grouped(value) + " (" + Fixed(Ratio(value, base), 3) + ")";
    };
    // Gives two comparisons: the ratio of the medians over all keys, then the median and quartiles
    // of the ratios block by block.
    const auto latency = [](const std::vector<double>& mine, const std::vector<double>& base,
                            size_t block) {
      return Fixed(Median(mine), 1) + " (" + Fixed(Ratio(Median(mine), Median(base)), 3) + "; " +
             Blocks(PairedRatios(mine, base, block)) + ")";
    };
    out << "| " << subject->name << " | " << versus(f.instructions_per_key, p.instructions_per_key)
        << " | " << versus(f.paced_instructions_per_key, p.paced_instructions_per_key) << " | "
        << versus(w.instructions_per_key, pw.instructions_per_key) << " | "
        << latency(echo(subject), echo(plain), kBlock) << " | "
        << latency(paced_echo(subject), paced_echo(plain), kPacedBlock) << " |\n";
  }
  out << "\nNoise (the A/A copy against the plain diary): " << Percent(echo_noise)
      << " back to back, " << Percent(paced_noise) << " at a person's pace.\n";

  // Unlike Within, this limit has one side: 10,400 against 10,000 is 1.040 and passes, 10,600
  // fails, and any lower count passes. A missing ratio leaves the verdict open.
  const auto instructions = [&](const std::string& shape, double a, double b) {
    const double ratio = Ratio(a, b);
    verdicts.Add("encrypted: instructions per key " + shape + " within 5 % of the plain diary's",
                 Fixed(ratio, 3) + " x (" + Grouped(a) + " against " + Grouped(b) + ")",
                 Missing(ratio) ? std::nullopt : std::optional<bool>(ratio <= 1.05));
  };
  instructions("back to back", s.instructions_per_key, p.instructions_per_key);
  instructions("at a person's pace", s.paced_instructions_per_key, p.paced_instructions_per_key);
  instructions("with the area full", sw.instructions_per_key, pw.instructions_per_key);
  const double echo_ratio = Ratio(Median(echo(sealed)), Median(echo(plain)));
  verdicts.Add("encrypted: echo median back to back / plain within the noise",
               Fixed(echo_ratio, 3) + " x (noise " + Percent(echo_noise) + ")",
               Within(echo_ratio, echo_noise));
  const double paced_ratio = Ratio(Median(paced_echo(sealed)), Median(paced_echo(plain)));
  verdicts.Add("encrypted: plain key echo median at a person's pace / plain within the noise",
               Fixed(paced_ratio, 3) + " x (noise " + Percent(paced_noise) + ")",
               Within(paced_ratio, paced_noise));
  // The verdict counts only if the writing run took place; otherwise it stays open instead of
  // failing.
  verdicts.Add("encrypted: the entry holds exactly what was typed", sw.stored ? "yes" : "NO",
               sw.ran ? std::optional<bool>(sw.stored) : std::nullopt);
  return out.str();
}

}  // namespace qy::bench
