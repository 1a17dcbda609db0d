// The report's tables: one row per program, then the diary's own figures, and a
// verdict for each target beside what was measured.
#include "report.h"

#include "proc_stats.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

namespace qy::bench {

namespace {

// The value only tells whether there was a measurement; the caller has already compared it with
// the limit. Comparing NaN with a limit gives false, so without the empty answer a figure that was
// not taken would count as a failed target.
std::optional<bool> Check(double value, bool ok) {
  if (Missing(value)) return std::nullopt;
  return ok;
}

// The CPU is named by the first "model name" line, as /proc/cpuinfo repeats it for each logical
// CPU. The offset of 2 steps over the colon and the blank after it. Where the kernel gives no such
// line the text says "unknown CPU".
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

// Needs at least one subject: the first is the candidate to beat, and another floor takes its
// place only when it ran and its median is strictly lower, so a tie keeps the earlier one. The map
// is not const because looking a name up with [] adds a blank entry when there is none.
std::string FloorName(const std::vector<Subject>& subjects,
                      std::map<std::string, ProgramFigures>& figures) {
  // The faster of the two raw echoes.
  std::string floor_name = subjects[0].name;
  for (const Subject& subject : subjects) {
    if (subject.kind == Subject::Kind::Floor && figures[subject.name].ran &&
        Median(figures[subject.name].latency_us) < Median(figures[floor_name].latency_us)) {
      floor_name = subject.name;
    }
  }
  return floor_name;
}

}  // namespace

// Sample i of `a` is set against sample i of `b`, so both lists must have been filled in step. A
// slow spell of the machine then falls in the same block for both programs and largely cancels in
// the ratio. Keys beyond the last whole block are dropped: with 250 and 230 samples and a block of
// 100, keys is 230 and two blocks are compared. A block of 0, or fewer keys than one block, leaves
// no ratios, and the three figures are NAN.
BlockRatios PairedRatios(const std::vector<double>& a, const std::vector<double>& b, size_t block) {
  BlockRatios ratios;
  const size_t keys = std::min(a.size(), b.size());
  std::vector<double> each;
  for (size_t from = 0; block > 0 && from + block <= keys; from += block) {
    const auto slice = [&](const std::vector<double>& v) {
      return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                 v.begin() + static_cast<std::ptrdiff_t>(from + block));
    };
    each.push_back(Ratio(Median(slice(a)), Median(slice(b))));
  }
  ratios.blocks = each.size();
  // With two blocks at 1.02 and 1.06 the median is their mean, 1.04, while the quartiles are the
  // nearest ranks 1 and 2, so 1.02 and 1.06.
  ratios.median = Median(each);
  ratios.low = Percentile(each, 0.25);
  ratios.high = Percentile(each, 0.75);
  return ratios;
}

namespace {

std::string Spread(const BlockRatios& ratios) {
  return Fixed(ratios.median, 3) + " [" + Fixed(ratios.low, 3) + ", " + Fixed(ratios.high, 3) + "]";
}

// Used by both ReportTyping and ReportWriting, which differ in the samples, the block size and the
// `shape` text that heads the table and names the target. Besides returning the table it adds a
// verdict against nano when nano has samples. The subjects must hold at least three entries, the
// third being the diary.
std::string EchoTable(const std::vector<Subject>& subjects,
                      std::map<std::string, std::vector<double>>& latency,
                      const std::string& floor_name, size_t block, Verdicts& verdicts,
                      const std::string& shape) {
  std::ostringstream out;
  // This reference outlives later lookups that may add names, because a std::map does not move its
  // entries on insertion. A vector or a hash map with open addressing in its place would break
  // that.
  const std::vector<double>& floor = latency[floor_name];
  const Subject* nano = nullptr;
  const Subject* twin = nullptr;
  // Both pointers stay null for a program without samples. Without nano its column reads "n/a" and
  // no verdict is added; without the copy the A/A sentence is left out.
  for (const Subject& subject : subjects) {
    if (subject.name == "nano" && !latency[subject.name].empty()) nano = &subject;
    if (subject.aa_copy && !latency[subject.name].empty()) twin = &subject;
  }
  out << "The first byte of the echo, " << shape << ", paired: the keys cut into blocks of "
      << block
      << " taken at the same moments by every program, the ratio of the two programs' medians "
         "in each block, and the median of those ratios with its quartiles [q1, q3].\n\n"
      << "| program | median, us | vs floor: ratio of medians | vs floor: per block | vs nano: "
         "per block |\n|---|---|---|---|---|\n";
  for (const Subject& subject : subjects) {
    const std::vector<double>& mine = latency[subject.name];
    if (mine.empty()) continue;
    out << "| " << subject.name << " | " << Fixed(Median(mine), 1) << " | "
        << Fixed(Ratio(Median(mine), Median(floor)), 3) << " | "
        << Spread(PairedRatios(mine, floor, block)) << " | "
        << (nano ? Spread(PairedRatios(mine, latency[nano->name], block)) : "n/a") << " |\n";
  }
  // The diary is found by its position. The report functions share this order of subjects: a raw
  // echo first, the ncurses program second, the diary third. Reordering the list would compare the
  // wrong programs without any error.
  const std::vector<double>& me = latency[subjects[2].name];
  if (twin) {
    const std::vector<double>& copy = latency[twin->name];
    const double aa = Ratio(Median(copy), Median(me));
    out << "\nA/A: the copy of the diary's binary against the diary, " << Fixed(aa, 3)
        << " x (ratio of medians), per block " << Spread(PairedRatios(copy, me, block))
        << ": the method's own spread between two identical programs in this run.\n";
  }
  if (nano) {
    const std::vector<double>& theirs = latency[nano->name];
    // The verdict rests on the ratio of the medians over all keys; the block ratios and the copy's
    // ratio only stand beside it. They show how far two identical programs drift apart in the same
    // run, which tells whether a result such as 1.01 x means anything.
    const double vs_nano = Ratio(Median(me), Median(theirs));
    std::string measured =
        Fixed(vs_nano, 3) + " x (per block " + Spread(PairedRatios(me, theirs, block)) + ")";
    if (twin) {
      measured +=
          "; A/A copy " + Fixed(Ratio(Median(latency[twin->name]), Median(theirs)), 3) + " x";
    }
    verdicts.Add(shape + ": plain key's first echo byte <= nano's", measured,
                 Check(vs_nano, vs_nano <= 1.0));
  }
  return out.str();
}

}  // namespace

// Gives the start-up table and adds two targets of its own, so it can stand without the typing
// figures. It needs at least three subjects in the shared order. Both columns are ratios to the
// ncurses program, whose own row therefore reads 1.00.
std::string ReportStartup(const Options& options, const std::vector<Subject>& subjects,
                          std::map<std::string, ProgramFigures>& figures, Verdicts& verdicts) {
  std::ostringstream out;
  out << "Start-up over " << options.startup_rounds
      << " rounds, the programs started in an order shuffled afresh each round: fork to the first "
         "full frame, and the peak memory then; medians, ratios to the ncurses program.\n\n"
      << "| program | start-up, ms (vs ncurses) | peak memory at the first frame, KB (vs "
         "ncurses) |\n|---|---|---|\n";
  const ProgramFigures& curses = figures[subjects[1].name];
  const double curses_startup = Median(curses.startup_ms);
  const double curses_peak = Median(curses.startup_peak_kb);
  for (const Subject& subject : subjects) {
    ProgramFigures& f = figures[subject.name];
    if (f.startup_ms.empty()) continue;
    const double startup = Median(f.startup_ms), peak = Median(f.startup_peak_kb);
    out << "| " << subject.name << " | " << Fixed(startup, 3) << " ("
        << Fixed(Ratio(startup, curses_startup), 2) << ") | " << Fixed(peak, 0) << " ("
        << Fixed(Ratio(peak, curses_peak), 2) << ") |\n";
  }
  const ProgramFigures& me = figures[subjects[2].name];
  const double startup = Median(me.startup_ms), peak = Median(me.startup_peak_kb);
  // The unrounded ratio is judged, so 1.004 is printed as 1.00 x and still fails.
  verdicts.Add("start-up <= 1.00 x the ncurses program",
               Fixed(Ratio(startup, curses_startup), 2) + " x",
               Check(Ratio(startup, curses_startup), Ratio(startup, curses_startup) <= 1.0));
  verdicts.Add("peak memory at the first frame <= the ncurses program's",
               Fixed(Ratio(peak, curses_peak), 2) + " x",
               Check(Ratio(peak, curses_peak), Ratio(peak, curses_peak) <= 1.0));
  return out.str();
}

// Builds the wide table of the back-to-back run, then the paired table below it. The only verdict
// it adds is the one EchoTable makes against nano; the targets against the floor and the ncurses
// program are judged in Report.
std::string ReportTyping(const Options& options, const std::vector<Subject>& subjects,
                         std::map<std::string, ProgramFigures>& figures, Verdicts& verdicts) {
  std::ostringstream out;
  const std::string floor_name = FloorName(subjects, figures);
  const ProgramFigures& floor = figures[floor_name];
  const ProgramFigures& curses = figures[subjects.size() > 1 ? subjects[1].name : ""];
  const double floor_latency = Median(floor.latency_us);
  // Each program's p99 is set against the floor's p99 and not its median, so that the tail the
  // machine itself causes is in both sides of the ratio.
  const double floor_p99 = Percentile(floor.latency_us, 0.99);
  const double floor_cpu = Median(floor.cpu_per_key_us);
  const double curses_startup = Median(curses.startup_ms);
  const double curses_peak = Median(curses.peak_kb);
  out << "Second shape: keys back to back (each key sent as soon as the last one's echo was read), "
      << options.keys
      << " plain keys a round from row 5, which wrap and never scroll. The floor is the faster "
         "raw echo (\""
      << floor_name << "\").\n\n";
  out << "| program | echo latency median, us (vs floor) | p99, us (vs floor p99) | last byte "
         "median, us | CPU per key, us (vs floor) "
         "| instructions per key | bytes per key | wake-ups in "
      << options.idle_seconds
      << " s idle | idle CPU | start-up, ms (vs ncurses) | peak memory, MB (vs ncurses) |\n";
  out << "|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (const Subject& subject : subjects) {
    ProgramFigures& f = figures[subject.name];
    // A program that was started but did not get through typing still has a row for its start-up
    // figures.
    if (!f.ran && f.startup_ms.empty()) continue;
    const double latency = Median(f.latency_us);
    const double p99 = Percentile(f.latency_us, 0.99);
    const double cpu = Median(f.cpu_per_key_us);
    const double startup = Median(f.startup_ms);
    const double peak = Median(f.peak_kb);
    out << "| " << subject.name << " | " << Fixed(latency, 1) << " ("
        << Fixed(Ratio(latency, floor_latency), 2) << ") | " << Fixed(p99, 1) << " ("
        << Fixed(Ratio(p99, floor_p99), 2) << ") | " << Fixed(Median(f.last_byte_us), 1) << " | "
        << Fixed(cpu, 2) << " (" << Fixed(Ratio(cpu, floor_cpu), 2) << ") | "
        << Grouped(f.instructions_per_key) << " | " << Fixed(Median(f.bytes_per_key), 3) << " | "
        << Fixed(f.idle_wakeups, 0) << " | " << Fixed(f.idle_cpu_percent, 3) << "% | "
        << Fixed(startup, 2) << " (" << Fixed(Ratio(startup, curses_startup), 2) << ") | "
        << Fixed(peak / 1024, 2) << " (" << Fixed(Ratio(peak, curses_peak), 2) << ") |\n";
  }

  // EchoTable takes plain lists of samples by name, so that it can serve two kinds of figures; the
  // lists are copied out of `figures` for it.
  std::map<std::string, std::vector<double>> latency;
  for (const Subject& subject : subjects) latency[subject.name] = figures[subject.name].latency_us;
  out << "\n" << EchoTable(subjects, latency, floor_name, 100, verdicts, "keys back to back");
  return out.str();
}

// Puts together the whole document: the run's settings, the typing tables, the diary's own
// measures and last the targets with their verdicts. ReportTyping is called early and may add a
// verdict too, so the targets table has to be written after it and after every Add below. Verdicts
// already collected by the caller in the same object appear in that table as well.
std::string Report(const Options& options, const std::vector<Subject>& subjects,
                   std::map<std::string, ProgramFigures>& figures, DiaryFigures& diary,
                   const FileLayerFigures& files, Verdicts& verdicts) {
  std::ostringstream out;
  out << options.rounds << " rounds of " << options.keys << " keys per program ("
      << options.rounds * options.keys
      << " keys each), the programs taking the keys in turn, pty of 80 x 25, TERM=xterm-256color; "
         "start-up over "
      << options.startup_rounds
      << " rounds, the programs started in an order shuffled afresh each round; instructions from "
         "callgrind runs of "
      << options.callgrind_keys << " and " << options.callgrind_base
      << " keys. Figures are medians; ratios are to the floor (latency, CPU) or to the ncurses "
         "program "
         "(start-up, memory).\n\n";

  // The baselines are worked out again here because ReportTyping keeps its own to itself; the
  // targets further down need the same ratios.
  const std::string floor_name = FloorName(subjects, figures);
  const ProgramFigures& floor = figures[floor_name];
  const std::string curses_name = subjects.size() > 1 ? subjects[1].name : "";
  const ProgramFigures& curses = figures[curses_name];
  const double floor_latency = Median(floor.latency_us);
  const double floor_p99 = Percentile(floor.latency_us, 0.99);
  const double floor_cpu = Median(floor.cpu_per_key_us);
  const double curses_startup = Median(curses.startup_ms);
  const double curses_peak = Median(curses.peak_kb);

  out << ReportTyping(options, subjects, figures, verdicts);
  const ProgramFigures& me = figures[subjects[2].name];
  const double latency = Median(me.latency_us);
  const double p99 = Percentile(me.latency_us, 0.99);
  const double cpu = Median(me.cpu_per_key_us);
  const double bytes = Median(me.bytes_per_key);
  const double startup = Median(me.startup_ms);
  const double peak = Median(me.peak_kb);

  out << "\nThe diary alone:\n\n| measure | figure |\n|---|---|\n";
  // The fixed list sets the order of the rows, and find is used so that a state that was not
  // measured is left out and gets no blank entry. The pair holds wake-ups first and CPU percent
  // second.
  for (const char* state : {"title", "menu", "writer", "WaitKey"}) {
    auto it = diary.idle.find(state);
    if (it == diary.idle.end()) continue;
    out << "| idle " << options.idle_seconds << " s, " << state << ": wake-ups, CPU | "
        << Fixed(it->second.first, 0) << ", " << Fixed(it->second.second, 3) << "% of a core |\n";
  }
  out << "| title screen left alone for 16 s (its deadline is at 15 s): wake-ups, forced switches "
         "| "
      << Fixed(diary.title_wakeups_through_deadline, 0) << ", "
      << Fixed(diary.title_forced_through_deadline, 0)
      << (diary.title_went_on_to_menu ? ", then the menu" : ", no menu seen") << " |\n";
  out << "| write calls on the entry file per 1000 typed keys, sent back to back (system call "
         "trace) | "
      << Fixed(diary.entry_writes_per_1000, 0) << " |\n";
  out << "| write calls on the entry file per 1000 typed keys at a person's pace, a key every "
      << diary.paced_ms
      << " ms (system call trace; the entry is written at each pause, so at most a second of "
         "typing is lost) | "
      << Fixed(diary.paced_entry_writes_per_1000, 0) << " |\n";
  out << "| keys typed half a second apart: syncs (fdatasync, fsync) and write calls on files "
         "per 1000 keys, the close included (system call trace of "
      << diary.slow_keys << " keys) | " << Fixed(diary.slow_syncs_per_1000, 0) << ", "
      << Fixed(diary.slow_writes_per_1000, 0) << " |\n";
  out << "| write calls to the terminal per typed key (system call trace) | "
      << Fixed(diary.tty_writes_per_key, 3) << " |\n";
  out << "| file layer, 1000 one-byte writes then the close: write calls (counting seam) | "
      << files.writes_for_1000_bytes << " |\n";
  out << "| the same behind a 10 MB entry opened for append | " << files.writes_for_1000_appended
      << " |\n";
  out << "| opening a 10 MB entry for append: bytes read, largest read | "
      << files.append_open_bytes_read << ", " << files.append_open_largest_read << " |\n";
  out << "| lookup in a 100,000-date index (" << files.lookup_index_bytes
      << " bytes): bytes read, largest read, time | " << files.lookup_bytes_read << ", "
      << files.lookup_largest_read << ", " << Fixed(files.lookup_ms, 1) << " ms |\n";
  // The total counts all write calls of the program during the paste, so taking away those on
  // files leaves the ones that went to the terminal. With 420 calls, 20 of them on files, 400
  // remain, which over 10,000 characters is 40 per 1000.
  const double paste_refreshes = diary.paste_write_calls - diary.paste_file_writes;
  out << "| paste of " << options.paste << " characters: stored in order | "
      << (diary.paste_stored ? "yes" : "NO") << " |\n";
  out << "| paste: time until the last character shows | " << Fixed(diary.paste_ms, 1) << " ms |\n";
  out << "| paste: refreshes (write calls to the terminal) per 1000 keys | "
      << Fixed(paste_refreshes * 1000 / options.paste, 1) << " (" << Fixed(paste_refreshes, 0)
      << " in all; under the trace " << Fixed(diary.paste_tty_writes_traced, 0) << ") |\n";
  // A fraction of 1.0 gives a rank equal to the number of samples, which is the largest value.
  for (const auto& [label, samples] : diary.page_ms) {
    out << "| key to the next page drawn, " << label << " | median " << Fixed(Median(samples), 3)
        << " ms, max " << Fixed(Percentile(samples, 1.0), 3) << " ms (" << samples.size()
        << " pages) |\n";
  }
  for (const auto& [label, samples] : diary.lookup_ms) {
    out << "| writer's lookup and new date, " << label << ": key to \"New File .\" | "
        << Fixed(Median(samples), 2) << " ms |\n";
  }
  for (const auto& [label, samples] : diary.peak_kb) {
    out << "| peak memory, " << label << " | " << Fixed(Median(samples) / 1024, 2) << " MB |\n";
  }

  // Targets.
  verdicts.Add("echo latency median <= 1.10 x floor",
               Fixed(Ratio(latency, floor_latency), 2) + " x",
               Check(Ratio(latency, floor_latency), Ratio(latency, floor_latency) <= 1.10));
  // A looser limit than for the median, as a p99 rests on the slowest hundredth of the keys and
  // moves more from run to run.
  verdicts.Add("echo latency p99 <= 1.5 x floor p99", Fixed(Ratio(p99, floor_p99), 2) + " x",
               Check(Ratio(p99, floor_p99), Ratio(p99, floor_p99) <= 1.5));
  verdicts.Add("CPU per key <= 1.6 x floor", Fixed(Ratio(cpu, floor_cpu), 2) + " x",
               Check(Ratio(cpu, floor_cpu), Ratio(cpu, floor_cpu) <= 1.6));
  verdicts.Add("instructions per key < 12,000", Grouped(me.instructions_per_key),
               Check(me.instructions_per_key, me.instructions_per_key < 12000));
  verdicts.Add("bytes to the terminal per printable key <= 1.1", Fixed(bytes, 3),
               Check(bytes, bytes <= 1.1));
  // The same four states as in the table above, but one that was not measured is kept here as NAN,
  // so its targets are listed as not measured and do not vanish.
  for (const char* state : {"title", "menu", "writer", "WaitKey"}) {
    auto it = diary.idle.find(state);
    const double wakeups = it == diary.idle.end() ? NAN : it->second.first;
    const double idle_cpu = it == diary.idle.end() ? NAN : it->second.second;
    verdicts.Add(
        std::string("no wake-up in ") + std::to_string(options.idle_seconds) + " s idle, " + state,
        Fixed(wakeups, 0), Check(wakeups, wakeups == 0));
    verdicts.Add(std::string("idle CPU < 1% of a core, ") + state, Fixed(idle_cpu, 3) + "%",
                 Check(idle_cpu, idle_cpu < 1.0));
  }
  // Both parts must hold: exactly one wake-up, and the menu seen afterwards. One wake-up without
  // the menu fails although the measured column reads 1, and no wake-up at all fails too.
  verdicts.Add("title screen wakes once, at its deadline",
               Fixed(diary.title_wakeups_through_deadline, 0),
               Check(diary.title_wakeups_through_deadline,
                     diary.title_wakeups_through_deadline == 1 && diary.title_went_on_to_menu));
  verdicts.Add("<= 3 write calls on the entry file per 1000 keys back to back (trace)",
               Fixed(diary.entry_writes_per_1000, 0),
               Check(diary.entry_writes_per_1000, diary.entry_writes_per_1000 <= 3));
  // These counts are whole numbers with a negative one for "not measured", while Check looks for a
  // missing double. The NAN or 0 passed in carries only that fact. The target covers the append
  // case as well, so 2 calls for the plain writes and 5 behind the large entry fail, though the
  // column shows 2.
  verdicts.Add("<= 3 write calls for 1000 one-byte writes (seam)",
               std::to_string(files.writes_for_1000_bytes),
               Check(files.writes_for_1000_bytes < 0 ? NAN : 0,
                     files.writes_for_1000_bytes <= 3 && files.writes_for_1000_appended <= 3));
  verdicts.Add(
      "append reads at most 128 bytes", std::to_string(files.append_open_bytes_read),
      Check(files.append_open_bytes_read < 0 ? NAN : 0, files.append_open_bytes_read <= 128));
  // Two conditions make up streaming: no single read above 512 bytes, and a total equal to the
  // size of the index. The second fails a lookup that reads parts of the index twice as well as
  // one that stops before its end.
  verdicts.Add("the lookup streams (no read larger than the 512-byte buffer)",
               std::to_string(files.lookup_largest_read),
               Check(files.lookup_largest_read < 0 ? NAN : 0,
                     files.lookup_largest_read <= 512 &&
                         files.lookup_bytes_read == files.lookup_index_bytes));
  // Storage and refresh rate are one target, so a quick paste that lost or reordered a character
  // fails. Only the rate can mark it as not measured.
  verdicts.Add(
      "paste stored whole and in order, < 100 refreshes per 1000 keys",
      std::string(diary.paste_stored ? "stored" : "NOT stored") + ", " +
          Fixed(paste_refreshes * 1000 / options.paste, 1),
      Check(paste_refreshes, diary.paste_stored && paste_refreshes * 1000 / options.paste < 100));
  verdicts.Add("start-up <= 1.00 x the ncurses program",
               Fixed(Ratio(startup, curses_startup), 2) + " x",
               Check(Ratio(startup, curses_startup), Ratio(startup, curses_startup) <= 1.0));
  // This peak was taken when the first full frame stood; the next target uses the peak after
  // typing, which is a different set of samples.
  const double first_peak = Median(me.startup_peak_kb);
  const double curses_first_peak = Median(curses.startup_peak_kb);
  verdicts.Add(
      "peak memory at the first frame <= the ncurses program's",
      Fixed(Ratio(first_peak, curses_first_peak), 2) + " x",
      Check(Ratio(first_peak, curses_first_peak), Ratio(first_peak, curses_first_peak) <= 1.0));
  verdicts.Add("peak memory while typing <= the ncurses program's",
               Fixed(Ratio(peak, curses_peak), 2) + " x",
               Check(Ratio(peak, curses_peak), Ratio(peak, curses_peak) <= 1.0));
  // The peak is in kB, so the limit is 3072: a peak of 3000 passes and is printed as 2.93 MB.
  verdicts.Add("peak memory < 3 MB", Fixed(peak / 1024, 2) + " MB", Check(peak, peak < 3 * 1024));
  // These labels must match the keys under which the pages were timed, letter for letter. A label
  // that differs does not fail; it only turns the target into one that was not measured. The
  // median is judged here, while the table above also gives the slowest page.
  for (const char* label : {"reader, 10 MB entry", "reader, small entry", "listing, 100,000 dates",
                            "listing, small index"}) {
    const double ms = diary.page_ms.count(label) ? Median(diary.page_ms[label]) : NAN;
    verdicts.Add(std::string("next page < 2 ms, ") + label, Fixed(ms, 3) + " ms",
                 Check(ms, ms < 2.0));
  }
  // Checks that memory does not grow with the size of the data, taking the small case as the base.
  // The limit works both ways: 2000 kB against 2150 gives 1.075 and passes, while 2000 against
  // 1750 gives 0.875 and fails. The count test keeps a missing label from being added to the map.
  const auto memory_same = [&](const char* small, const char* big) {
    const double a = diary.peak_kb.count(small) ? Median(diary.peak_kb[small]) : NAN;
    const double b = diary.peak_kb.count(big) ? Median(diary.peak_kb[big]) : NAN;
    verdicts.Add(std::string("peak memory within 10%: ") + small + " vs " + big,
                 Fixed(Ratio(b, a), 3) + " x",
                 Check(Ratio(b, a), std::fabs(Ratio(b, a) - 1) <= 0.10));
  };
  memory_same("reader, 1 KB entry", "reader, 10 MB entry");
  memory_same("listing, small index", "listing, 100,000 dates");
  memory_same("writer, small index", "writer, 100,000 dates");

  // The table's rows are the text gathered by the Add calls so far, so a target added below this
  // line would be missing from both the table and the totals.
  out << "\nTargets:\n\n| target | measured | verdict |\n|---|---|---|\n" << verdicts.table.str();
  out << "\n"
      << verdicts.passed << " targets pass, " << verdicts.failed << " fail, " << verdicts.unmeasured
      << " not measured.\n";
  return out.str();
}

// Reports the run at a person's pace and adds its targets to `verdicts`, but does not print the
// targets table; that is left to whoever holds the object. The figures of the last screen and the
// instructions of plain keys sent back to back come from separate runs and are handed in. The map
// is not const because reading a program or a key kind through [] may add a blank entry.
std::string ReportWriting(const Options& options, const std::vector<Subject>& subjects,
                          std::map<std::string, WritingFigures>& writing, const ClearFigures& clear,
                          double plain_instructions, Verdicts& verdicts) {
  std::ostringstream out;
  time_t now = time(nullptr);
  char when[64];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", gmtime(&now));
  out << "Run of " << when << " on " << Machine() << "; " << CpuPlacement()
      << "; pty of 80 x 25, TERM=xterm-256color.\n\n";
  // The floor is the faster of the two raw echoes, by plain keys.
  std::string floor_name;
  // Unlike FloorName this starts with no candidate, so a raw echo that did not finish a round
  // cannot be chosen, and the first one that ran is taken before any medians are compared.
  for (const Subject& subject : subjects) {
    if (subject.kind != Subject::Kind::Floor || !writing[subject.name].ran) continue;
    if (floor_name.empty() || Median(writing[subject.name].latency_us[KeyKind::Plain]) <
                                  Median(writing[floor_name].latency_us[KeyKind::Plain])) {
      floor_name = subject.name;
    }
  }
  WritingFigures& floor = writing[floor_name];
  // KindOf counts lines from 0, while the text counts them from 1, hence the 1 added to
  // kFullFromLine below.
  out << "Writing an entry at a person's pace: " << options.writing_rounds << " rounds of "
      << options.writing_lines << " lines of 59 characters and Enter ("
      << options.writing_lines * kLineKeys << " keys), keys at least " << options.pace_ms
      << " ms apart, each key taken by the programs in an order shuffled afresh. Plain keys: every "
         "character key; "
         "scrolling Enter: an Enter from line "
      << kFullFromLine + 1
      << " on, when every program's text area is full and the Enter scrolls it; the figures "
      << "\"area full\" are over those lines (Enter every 60th key). The floor is the faster raw "
         "echo (\""
      << floor_name << "\"). Instructions from callgrind runs of " << options.callgrind_lines
      << " and " << options.callgrind_base_lines << " lines.\n\n";
  out << "| program | plain key median, us (vs floor) | plain p99, us (vs floor) | CPU per plain "
         "key, us (vs floor) "
         "| scrolling Enter median, us (vs floor) | scrolling Enter p99, us (vs floor) | CPU per "
         "scrolling Enter, us "
         "(vs floor) | instructions per key, area full | bytes per key, area full | bytes per "
         "scrolling Enter |\n";
  out << "|---|---|---|---|---|---|---|---|---|---|\n";
  // Writes a value with its ratio to the floor behind it: 42 over a base of 40 with one decimal
  // gives "42.0 (1.05)".
  const auto figure = [](double value, double base, int decimals) {
    return Fixed(value, decimals) + " (" + Fixed(Ratio(value, base), 2) + ")";
  };
  for (const Subject& subject : subjects) {
    WritingFigures& f = writing[subject.name];
    if (!f.ran) continue;
    out << "| " << subject.name;
    // An Enter before the text area is full has a kind of its own, KeyKind::Enter. It is measured
    // but not shown here, since it does not scroll and would blur the cost of one that does.
    for (const KeyKind kind : {KeyKind::Plain, KeyKind::ScrollingEnter}) {
      out << " | " << figure(Median(f.latency_us[kind]), Median(floor.latency_us[kind]), 1) << " | "
          << figure(Percentile(f.latency_us[kind], 0.99), Percentile(floor.latency_us[kind], 0.99),
                    1)
          << " | " << figure(Median(f.cpu_us[kind]), Median(floor.cpu_us[kind]), 2);
    }
    // Bytes per key is a mean over all keys of the full lines, Enter included, where other columns
    // give medians. A scroll puts its bytes on one key in 60, and a median would hide them: 59
    // keys of 1 byte and an Enter of 10 make 69 / 60 = 1.15, while the median is 1.
    out << " | " << Grouped(f.instructions_per_key) << " | "
        << Fixed(f.full_keys > 0 ? f.full_bytes / f.full_keys : NAN, 3) << " | "
        << Fixed(Median(f.scrolling_enter_bytes), 1) << " |\n";
  }
  const std::string me_name = subjects[2].name;
  WritingFigures& me = writing[me_name];
  out << "\nThe writer's last screen over a full text area (\"File saved.\" in the frame of "
         "hearts): "
      << Grouped(clear.instructions)
      << " instructions in the screen model and the painter (addresses made for the "
         "first time included), "
      << Grouped(clear.paint_instructions) << " in the painter alone with its addresses made, "
      << Fixed(clear.bytes, 0) << " bytes to the terminal.\n";

  // Leaving the Enters out drops the same places from every program's keys, so equal positions in
  // the lists still belong to the same key as long as the programs all answered.
  std::map<std::string, std::vector<double>> plain;
  for (const Subject& subject : subjects)
    plain[subject.name] = writing[subject.name].latency_us[KeyKind::Plain];
  out << "\n"
      << EchoTable(subjects, plain, floor_name, 200, verdicts,
                   "writing at a person's pace, plain keys");
  const double plain_ratio =
      Ratio(Median(me.latency_us[KeyKind::Plain]), Median(floor.latency_us[KeyKind::Plain]));
  const double enter_ratio = Ratio(Median(me.latency_us[KeyKind::ScrollingEnter]),
                                   Median(floor.latency_us[KeyKind::ScrollingEnter]));
  // The same mean as in the table, NAN when no key on a full line was counted, which keeps a
  // division by zero out of the verdict.
  const double full_bytes = me.full_keys > 0 ? me.full_bytes / me.full_keys : NAN;
  verdicts.Add("writing: plain key echo median <= 1.05 x floor", Fixed(plain_ratio, 2) + " x",
               Check(plain_ratio, plain_ratio <= 1.05));
  verdicts.Add("writing: scrolling Enter echo median <= 1.15 x floor", Fixed(enter_ratio, 2) + " x",
               Check(enter_ratio, enter_ratio <= 1.15));
  // The number of keys is put into the target's name because a tail from few samples is weak
  // evidence. Scrolling Enters are rare, and with 100 of them the p99 is the 99th value in order,
  // so two slow ones are enough to decide it.
  for (const KeyKind kind : {KeyKind::Plain, KeyKind::ScrollingEnter}) {
    const double tail =
        Ratio(Percentile(me.latency_us[kind], 0.99), Percentile(floor.latency_us[kind], 0.99));
    verdicts.Add(
        std::string("writing: ") + (kind == KeyKind::Plain ? "plain key" : "scrolling Enter") +
            " p99 <= 1.10 x floor p99 (" + std::to_string(me.latency_us[kind].size()) + " keys)",
        Fixed(tail, 2) + " x", Check(tail, tail <= 1.10));
  }
  // The figure is the difference between a long and a short callgrind run divided by the keys
  // between them. The costs both runs share, such as start-up and the first lines, cancel out, and
  // what is left is the price of a key once the area is full.
  verdicts.Add("writing, area full: <= 2,000 instructions per key",
               Grouped(me.instructions_per_key),
               Check(me.instructions_per_key, me.instructions_per_key <= 2000));
  verdicts.Add("writing, area full: <= 1.15 bytes per key", Fixed(full_bytes, 3),
               Check(full_bytes, full_bytes <= 1.15));
  verdicts.Add("plain keys (back to back): <= 1,561 instructions per key",
               Grouped(plain_instructions), Check(plain_instructions, plain_instructions <= 1561));
  // The larger of the two figures is judged, the one that includes the screen model and the
  // addresses made for the first time.
  verdicts.Add("clearing a full text area for the framed screen < 50,000 instructions",
               Grouped(clear.instructions), Check(clear.instructions, clear.instructions < 50000));
  // The flag is combined over the rounds with "and", so one round whose entry differs from the
  // typed text makes the answer NO. A diary that finished no round counts as not measured,
  // whatever the flag says.
  verdicts.Add("writing: the entry holds exactly what was typed", me.stored ? "yes" : "NO",
               Check(me.ran ? 0 : NAN, me.stored));
  return out.str();
}

}  // namespace qy::bench
