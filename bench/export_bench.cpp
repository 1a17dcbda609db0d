// Longer than 500 lines: one benchmark program; every table it prints is measured on the
// diaries its builders above make, and a split would carry those into a header.
// The commands that read a diary, measured on diaries built for the run in a scratch
// directory under /tmp: peak memory of `export` and `search` on 10 entries of 10 KB,
// on 10,000 entries of 10 KB and on one entry of 100 MB (streaming keeps the three
// alike), and the time of a plain `search` and of `export` beside `LC_ALL=C grep -c`
// over the same raw entry files, each round running all three in turn.
//
//   export_bench --diary PATH/quillory [--rounds N] [--out FILE] [--keep] [--dos-only]
//
// And calendar --all's peak memory on an index of 1,000 dates beside 1,000,000
// (--calendar-only: that table alone).
//
// Then search in every mode (plain, -i, -E, -i -E) beside GNU grep and ripgrep, which
// read copies of the entries with line ends, wall and CPU time (--search-only: that
// table alone).
//
// Then the DOS folders: export and search on a diary whose files are upper-case and
// whose index is not, beside the same diary with matching names, 1,000 to 100,000
// entries (--dos-only: that table alone).
//
// Nothing is asserted: the table says what was measured. The scratch directory is
// removed at the end unless --keep is given.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "proc_stats.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, all of the child's threads
  long peak_kb = 0;
  int status = -1;
};

// Runs argv in `directory` with standard output to /dev/null (or to the file `output`);
// time from spawn to reaping, the CPU time and the peak resident memory of the
// program itself (see below).
Run Measure(const std::vector<std::string>& argv, const std::string& directory,
            const std::vector<std::string>& extra_env, const std::string& output = "") {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings = extra_env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
      env_strings.push_back(*e);
  }
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  Run run;
  // The peak is the program's own: VmHWM of the memory it runs in after the exec, read
  // when it stops at its exit under ptrace. The rusage peak would not do: a forked
  // child starts with the runner's pages counted as its own, and the exec keeps that
  // high-water mark in ru_maxrss.
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = output.empty() ? open("/dev/null", O_WRONLY)
                                   : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(directory.c_str()) != 0)
      _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  bool traced = false;
  for (;;) {
    if (wait4(pid, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!WIFSTOPPED(status)) break;
    int pass_on = 0;
    if (!traced && WSTOPSIG(status) == SIGTRAP) {
      // The stop after the exec: from here on only its exit is watched.
      traced = true;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.peak_kb = static_cast<long>(std::max<int64_t>(0, qy::bench::PeakKb(pid)));
    } else {
      pass_on = WSTOPSIG(status);  // a signal of its own, delivered as it came
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass_on)));
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The word searched for, rare as a word looked for in a diary is.
constexpr char kRareWord[] = "lighthouse";

// Keystrokes as a person types them: words and blanks, Enter at the end of a line of
// about 60 to 79 characters, now and then a wrong letter taken back with Backspace
// (byte 29) and a Tab. No line reaches column 80, so none wraps on the writer's screen:
// the lines the diary shows are the lines between the Enters, which the copies with line
// ends that grep and ripgrep read hold as well (see LfCopy).
class Typist {
 public:
  explicit Typist(unsigned seed) : random_(seed) {}
  std::string Type(size_t bytes) {
    static const char* const kRareWords[] = {
        "the",     "rain",  "came",    "in",     "the",     "morning", "and",    "we",
        "walked",  "to",    "town",    "for",    "a",       "new",     "ribbon", "letters",
        "from",    "home",  "garden",  "quiet",  "evening", "wrote",   "long",   "about",
        "weather", "train", "friends", "supper", "was",     "late"};
    constexpr int kLongest = 79;  // the columns a line may fill
    std::string text;
    text.reserve(bytes + 16);
    int column = 0;  // the characters on the line so far
    while (text.size() < bytes) {
      // About one word in 20,000 is the one searched for.
      const char* word = random_() % 20000 == 0
                             ? kRareWord
                             : kRareWords[random_() % (sizeof kRareWords / sizeof *kRareWords)];
      const int length = static_cast<int>(std::strlen(word));
      if (column + length > kLongest) {
        text.push_back('\r');
        column = 0;
      }
      if (random_() % 40 == 0) {
        text.push_back('x');
        text.push_back(29);
      }
      text += word;
      column += length;
      const int tab_stop = (column / 8 + 1) * 8;
      if (column > 60 + static_cast<int>(random_() % 20) || column + 1 > kLongest) {
        text.push_back('\r');
        column = 0;
      } else if (random_() % 50 == 0 && tab_stop <= kLongest) {
        text.push_back('\t');
        column = tab_stop;
      } else {
        text.push_back(' ');
        ++column;
      }
    }
    text.resize(bytes);
    return text;
  }

 private:
  std::mt19937 random_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string DateOf(int n) {
  // Distinct real dates, one a day from 01-01-80 on (28 days a month is enough).
  const int day = n % 28 + 1, month = n / 28 % 12 + 1, year = (80 + n / (28 * 12)) % 100;
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", month, day, year);
  return date;
}

struct Diary {
  std::string name;
  std::string dir;
  std::vector<std::string> entries;  // the entry files, for grep
  std::string lf_dir;                // the same files with line ends (LfCopy), or ""
};

// Beside the diary, a folder of its entry files with each Enter (13) a line end (10),
// every other byte as it is: what grep and ripgrep read to count the lines the diary
// shows. The entries hold a 13 at each line's end and no 10, so a line-oriented tool
// reading them as they are sees each file as one line, and with -c stops looking in a
// file at its first match, while search looks at every line. The typed text never
// wraps (Typist), so the lines here are the replayed lines, with the Backspaces still
// in them (which the patterns never meet).
void LfCopy(Diary& diary) {
  diary.lf_dir = diary.dir + " (line ends)";
  std::filesystem::create_directory(diary.lf_dir);
  for (const std::string& entry : diary.entries) {
    FILE* in = std::fopen((diary.dir + "/" + entry).c_str(), "rb");
    if (in == nullptr) {
      std::perror(entry.c_str());
      std::exit(1);
    }
    std::string bytes;
    char block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, got);
    std::fclose(in);
    std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    WriteFile(diary.lf_dir + "/" + entry, bytes);
  }
}

// The lines counted in a tool's output: with -c each line ends in its count (FILE:N, or
// N alone for one file); otherwise each line is one matching line.
long CountedLines(const std::string& path, bool counts) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return -1;
  long total = 0;
  char line[65536];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (!counts) {
      if (std::strchr(line, '\n') != nullptr) ++total;
      continue;
    }
    const char* colon = std::strrchr(line, ':');
    total += std::atol(colon != nullptr ? colon + 1 : line);
  }
  std::fclose(in);
  return total;
}

Diary Build(const std::string& root, const std::string& name, int count, size_t bytes) {
  Diary diary{name, root + "/" + name, {}, ""};
  std::filesystem::create_directory(diary.dir);
  Typist typist(static_cast<unsigned>(count));
  std::string index;
  for (int n = 0; n < count; ++n) {
    const std::string date = DateOf(n);
    index += date + "\r\n";
    WriteFile(diary.dir + "/" + date, typist.Type(bytes));
    diary.entries.push_back(date);
  }
  WriteFile(diary.dir + "/qydates.lst", index);
  return diary;
}

// A diary as a DOS disk leaves it: the index lists lower-case names, the files bear
// them in upper case (`dos`), or with the same names (not `dos`); `count` entries of
// `bytes` each. Names with letters, distinct up to 100,000 and more.
Diary BuildNamed(const std::string& root, const std::string& name, int count, size_t bytes,
                 bool dos) {
  Diary diary{name, root + "/" + name, {}, ""};
  std::filesystem::create_directory(diary.dir);
  Typist typist(static_cast<unsigned>(count));
  std::string index;
  const std::string text = typist.Type(bytes);
  for (int n = 0; n < count; ++n) {
    const std::string date =
        std::string("d") + static_cast<char>('a' + n / 33600 % 26) + "-" + DateOf(n % 33600);
    index += date + "\r\n";
    std::string file = date;
    if (dos) {
      for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    WriteFile(diary.dir + "/" + file, text);
    diary.entries.push_back(file);
  }
  WriteFile(diary.dir + (dos ? "/QYDATES.LST" : "/qydates.lst"), index);
  return diary;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

long Max(const std::vector<long>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// export and search on diaries from a DOS disk beside the same diaries with matching
// names, from 1,000 to 100,000 entries: the ratio each size, and the time an entry
// takes at each size against 1,000 (flat when a run reads the directory once).
std::string DosFolders(const std::string& root, const std::string& quillory,
                       const std::vector<std::string>& env, int rounds) {
  std::string table =
      "A diary from a DOS disk (upper-case files, an index of lower-case names) beside the "
      "same diary with matching names, 1 KB entries (10,000 also at 10 KB); median of " +
      std::to_string(rounds) +
      " rounds, each running the four in turn. Per entry: the DOS run's time an entry "
      "against the same at 1,000 entries.\n\n"
      "| entries | export: matching | DOS | DOS / matching | search: matching | DOS | DOS / "
      "matching | per entry against 1,000: export, search |\n"
      "|---|---:|---:|---:|---:|---:|---:|---|\n";
  struct Size {
    int count;
    size_t bytes;
  };
  const Size kSizes[] = {{1000, 1024}, {10000, 1024}, {100000, 1024}, {10000, 10 * 1024}};
  double export_per_entry_1000 = 0, search_per_entry_1000 = 0;
  std::string verdicts;
  for (const Size& size : kSizes) {
    const std::string label =
        std::to_string(size.count) + " x " + std::to_string(size.bytes / 1024) + " KB";
    std::fprintf(stderr, "export_bench: DOS folder, %s\n", label.c_str());
    const Diary same = BuildNamed(root, "matching " + label, size.count, size.bytes, false);
    const Diary dos = BuildNamed(root, "dos " + label, size.count, size.bytes, true);
    const std::vector<std::string> search = {quillory, "search", kRareWord};
    const std::vector<std::string> exported = {quillory, "export"};
    std::vector<double> e_same, e_dos, s_same, s_dos;
    for (int round = 0; round <= rounds; ++round) {
      const Run a = Measure(exported, same.dir, env);
      const Run b = Measure(exported, dos.dir, env);
      const Run c = Measure(search, same.dir, env);
      const Run d = Measure(search, dos.dir, env);
      if (a.status != 0 || b.status != 0 || c.status > 1 || d.status > 1) {
        std::fprintf(stderr, "export_bench: a DOS run failed (%d %d %d %d)\n", a.status, b.status,
                     c.status, d.status);
      }
      if (round == 0) continue;
      e_same.push_back(a.seconds);
      e_dos.push_back(b.seconds);
      s_same.push_back(c.seconds);
      s_dos.push_back(d.seconds);
    }
    std::filesystem::remove_all(same.dir);
    std::filesystem::remove_all(dos.dir);
    const double es = Median(e_same), ed = Median(e_dos), ss = Median(s_same), sd = Median(s_dos);
    const double export_per_entry = ed / size.count, search_per_entry = sd / size.count;
    if (size.count == 1000) {
      export_per_entry_1000 = export_per_entry;
      search_per_entry_1000 = search_per_entry;
    }
    char row[512];
    std::snprintf(
        row, sizeof row, "| %s | %.3f s | %.3f s | %.2f | %.3f s | %.3f s | %.2f | %s |\n",
        label.c_str(), es, ed, ed / es, ss, sd, sd / ss,
        size.bytes == 1024
            ? (std::to_string(export_per_entry / export_per_entry_1000).substr(0, 4) + ", " +
               std::to_string(search_per_entry / search_per_entry_1000).substr(0, 4))
                  .c_str()
            : "-");
    table += row;
    if (size.count == 10000 && size.bytes == 10 * 1024) {
      std::snprintf(row, sizeof row,
                    "\n- target: export and search on 10,000 upper-case entries within 1.2 x the "
                    "run with matching names: %.2f, %.2f: %s\n",
                    ed / es, sd / ss, ed / es <= 1.2 && sd / ss <= 1.2 ? "pass" : "FAIL");
      verdicts += row;
    }
    if (size.count == 100000) {
      const double most = std::max(export_per_entry / export_per_entry_1000,
                                   search_per_entry / search_per_entry_1000);
      std::snprintf(row, sizeof row,
                    "- target: linear from 1,000 to 100,000 entries (the time an entry at "
                    "most 1.2 x that at 1,000): %.2f: %s\n",
                    most, most <= 1.2 ? "pass" : "FAIL");
      verdicts += row;
    }
  }
  return table + verdicts;
}

// The smallest and the largest of a[i] / b[i], as "min-max".
std::string Spread(const std::vector<double>& a, const std::vector<double>& b) {
  double low = 0, high = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double ratio = b[i] > 0 ? a[i] / b[i] : 0;
    low = i == 0 ? ratio : std::min(low, ratio);
    high = i == 0 ? ratio : std::max(high, ratio);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f-%.2f", low, high);
  return text;
}

// search in each mode beside GNU grep (LC_ALL=C, the same options) and ripgrep (-F for
// a plain pattern): search on the diary, grep and ripgrep on its copies with line ends
// (LfCopy), so that the three look at the same lines; each round runs the three in turn.
// The first round's output is kept to check that they found the same lines: the counts
// grep and ripgrep give add up to the lines search prints. None is pinned: ripgrep
// searches its files in several threads, search its entries in several, grep in one;
// the targets are on the time a user waits, and the CPU time of each stands beside it.
std::string SearchModes(const std::vector<const Diary*>& diaries, const std::string& quillory,
                        const std::vector<std::string>& env, int rounds,
                        const std::string& scratch) {
  struct Mode {
    const char* name;
    std::vector<std::string> options;  // the same for the three
    const char* pattern;
  };
  const Mode kModes[] = {
      {"plain", {}, kRareWord},
      {"-i", {"-i"}, "LightHouse"},
      {"-E", {"-E"}, "light(house|ship)"},
      {"-i -E", {"-i", "-E"}, "LIGHT(HOUSE|SHIP)"},
  };
  const bool have_rg = access("/usr/bin/rg", X_OK) == 0;
  std::string table =
      "search in every mode on the diary beside `LC_ALL=C grep -c` and `rg -c` (ripgrep; `-F` "
      "for the plain pattern) with the same options over copies of the entry files with line "
      "ends; wall time, median of " +
      std::to_string(rounds) +
      " rounds, each running the three in turn; CPU time (user and system, every thread) "
      "beside it; the ratios are of wall time, with the range over the rounds.\n\n"
      "| diary | mode | grep | rg | search | CPU: grep, rg, search | search / grep | search / rg "
      "| peak KB: search |\n"
      "|---|---|---:|---:|---:|---|---:|---:|---:|\n";
  const std::vector<std::string> c_locale = {"LC_ALL=C"};
  std::string verdicts, warnings;
  for (const Diary* diary : diaries) {
    for (const Mode& mode : kModes) {
      std::fprintf(stderr, "export_bench: search %s, %s\n", mode.name, diary->name.c_str());
      std::vector<std::string> grep = {"/usr/bin/grep", "-c"};
      std::vector<std::string> rg = {"/usr/bin/rg", "--no-config", "-c"};
      std::vector<std::string> search = {quillory, "search"};
      for (const std::string& option : mode.options) {
        grep.push_back(option);
        if (option != "-E") rg.push_back(option);
        search.push_back(option);
      }
      if (mode.options.empty() || mode.options == std::vector<std::string>{"-i"})
        rg.push_back("-F");
      for (auto* argv : {&grep, &rg, &search}) argv->push_back(mode.pattern);
      grep.push_back("--");
      rg.push_back("--");
      grep.insert(grep.end(), diary->entries.begin(), diary->entries.end());
      rg.insert(rg.end(), diary->entries.begin(), diary->entries.end());
      std::vector<double> g, r, q, g_cpu, r_cpu, q_cpu;
      long peak = 0;
      for (int round = 0; round <= rounds; ++round) {
        // Standard output to a file, not /dev/null: GNU grep that writes to /dev/null
        // stops looking in a file at its first match. The warm-up round's output is
        // compared.
        const bool kept = round == 0;
        const Run a = Measure(grep, diary->lf_dir, c_locale, scratch + "/grep.out");
        const Run b = have_rg ? Measure(rg, diary->lf_dir, c_locale, scratch + "/rg.out") : Run{};
        const Run c = Measure(search, diary->dir, env, scratch + "/search.out");
        if (a.status > 1 || (have_rg && b.status > 1) || c.status > 1) {
          std::fprintf(stderr, "export_bench: a search run failed (grep %d, rg %d, search %d)\n",
                       a.status, b.status, c.status);
        }
        if (kept) {
          const long found = CountedLines(scratch + "/search.out", false);
          const long by_grep = CountedLines(scratch + "/grep.out", true);
          const long by_rg = have_rg ? CountedLines(scratch + "/rg.out", true) : found;
          if (found != by_grep || found != by_rg) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "- WARNING: %s, %s: search printed %ld lines, grep counted %ld, "
                          "rg %ld: not the same work\n",
                          diary->name.c_str(), mode.name, found, by_grep, by_rg);
            warnings += line;
            std::fputs(line, stderr);
          }
          continue;
        }
        g.push_back(a.seconds);
        r.push_back(b.seconds);
        q.push_back(c.seconds);
        g_cpu.push_back(a.cpu_seconds);
        r_cpu.push_back(b.cpu_seconds);
        q_cpu.push_back(c.cpu_seconds);
        peak = std::max(peak, c.peak_kb);
      }
      const double gm = Median(g), rm = have_rg ? Median(r) : 0, qm = Median(q);
      char row[512];
      std::snprintf(
          row, sizeof row,
          "| %s | %s | %.3f s | %s | %.3f s | %.3f, %s, %.3f s | %.2f (%s) | %s | %ld |\n",
          diary->name.c_str(), mode.name, gm,
          have_rg ? (std::to_string(rm).substr(0, 5) + " s").c_str() : "-", qm, Median(g_cpu),
          have_rg ? std::to_string(Median(r_cpu)).substr(0, 5).c_str() : "-", Median(q_cpu),
          qm / gm, Spread(q, g).c_str(),
          have_rg ? (std::to_string(qm / rm).substr(0, 4) + " (" + Spread(q, r) + ")").c_str()
                  : "-",
          peak);
      table += row;
      std::snprintf(row, sizeof row, "- target: %s, %s: <= 1.0 x grep: %s; <= 1.5 x rg: %s\n",
                    diary->name.c_str(), mode.name, qm <= gm ? "pass" : "FAIL",
                    !have_rg         ? "-"
                    : qm <= 1.5 * rm ? "pass"
                                     : "FAIL");
      verdicts += row;
    }
  }
  return table + "\n" + warnings + verdicts;
}

}  // namespace

// calendar --all reads the index only, into a bit a day: its peak memory on an index of
// 1,000 dates beside one of 1,000,000 (random real days over the hundred years the
// two-digit dates name), with `dates` over the same index for scale.
std::string CalendarMemory(const std::string& root, const std::string& quillory,
                           const std::vector<std::string>& env, int rounds) {
  std::string table =
      "| index | calendar --all | dates | peak KB: calendar --all, dates |\n"
      "|---|---:|---:|---|\n";
  long small_kb = 0;
  std::string growth;
  for (const int count : {1000, 1000000}) {
    const std::string dir = root + "/calendar-" + std::to_string(count);
    std::filesystem::create_directory(dir);
    std::string index;
    index.reserve(static_cast<size_t>(count) * 10);
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      char line[16];
      std::snprintf(line, sizeof line, "%02u-%02u-%02u\r\n", seed / 7 % 12 + 1, seed / 91 % 28 + 1,
                    seed / 2557 % 100);
      index += line;
    }
    WriteFile(dir + "/qydates.lst", index);
    // Let the index go first: a child forked while the runner holds it would count its
    // pages as its own.
    std::string().swap(index);
    std::vector<double> calendar_s, dates_s;
    std::vector<long> calendar_kb, dates_kb;
    for (int round = 0; round <= rounds; ++round) {
      const Run c = Measure({quillory, "calendar", "--all"}, dir, env);
      const Run d = Measure({quillory, "dates"}, dir, env);
      if (c.status != 0 || d.status != 0) {
        std::fprintf(stderr, "export_bench: a calendar run failed (%d, %d)\n", c.status, d.status);
      }
      if (round == 0) continue;
      calendar_s.push_back(c.seconds);
      dates_s.push_back(d.seconds);
      calendar_kb.push_back(c.peak_kb);
      dates_kb.push_back(d.peak_kb);
    }
    char row[256];
    std::snprintf(row, sizeof row, "| %d dates | %.3f s | %.3f s | %ld, %ld |\n", count,
                  Median(calendar_s), Median(dates_s), Max(calendar_kb), Max(dates_kb));
    table += row;
    if (small_kb == 0) {
      small_kb = Max(calendar_kb);
    } else {
      std::snprintf(
          row, sizeof row,
          "- calendar --all on 1,000,000 dates: peak memory %+.1f %% against 1,000\n",
          100.0 * static_cast<double>(Max(calendar_kb) - small_kb) / static_cast<double>(small_kb));
      growth = row;
    }
  }
  return table + "\n" + growth;
}

int main(int argc, char** argv) {
  std::string quillory, out;
  int rounds = 5;
  bool keep = false;
  bool dos_only = false;       // only the DOS folders' table
  bool search_only = false;    // only the table of search modes
  bool calendar_only = false;  // only the calendar's memory
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--diary" && i + 1 < argc) {
      quillory = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--quick") {
      rounds = 1;
    } else if (arg == "--dos-only") {
      dos_only = true;
    } else if (arg == "--search-only") {
      search_only = true;
    } else if (arg == "--calendar-only") {
      calendar_only = true;
    } else {
      std::fprintf(stderr,
                   "usage: export_bench --diary PATH [--rounds N] [--out FILE] [--keep] "
                   "[--dos-only] [--search-only] [--calendar-only]\n");
      return 2;
    }
  }
  if (quillory.empty()) {
    std::fprintf(stderr, "export_bench: --diary PATH is needed\n");
    return 2;
  }
  quillory = std::filesystem::absolute(quillory).string();
  std::optional<qy::test::TempDir> made;
  try {
    made.emplace("quillory-export-bench");
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "export_bench: %s\n", error.what());
    return 1;
  }
  if (keep) made->Keep();
  const std::string root = made->path();
  const std::vector<std::string> utf8 = {"LANG=C.UTF-8"};
  if (calendar_only) {
    const std::string calendar = CalendarMemory(root, quillory, utf8, rounds);
    std::fputs(calendar.c_str(), stdout);
    if (!out.empty()) WriteFile(out, calendar);
    return 0;
  }
  if (dos_only) {
    const std::string dos = DosFolders(root, quillory, utf8, std::min(rounds, 3));
    std::fputs(dos.c_str(), stdout);
    if (!out.empty()) WriteFile(out, dos);
    return 0;
  }
  std::fprintf(stderr, "export_bench: building diaries in %s\n", root.c_str());
  std::vector<Diary> diaries = {Build(root, "10 entries of 10 KB", 10, 10 * 1024),
                                Build(root, "10,000 entries of 10 KB", 10000, 10 * 1024),
                                Build(root, "1 entry of 100 MB", 1, 100u * 1024 * 1024)};
  LfCopy(diaries[1]);
  LfCopy(diaries[2]);
  const std::vector<std::string> c_locale = {"LC_ALL=C"};
  if (search_only) {
    const std::string modes = SearchModes({&diaries[1], &diaries[2]}, quillory, utf8, rounds, root);
    std::fputs(modes.c_str(), stdout);
    if (!out.empty()) WriteFile(out, modes);
    return 0;
  }

  std::string table =
      "| diary | grep -c | search | export | search / grep | export / grep | peak KB: grep, "
      "search, export |\n"
      "|---|---:|---:|---:|---:|---:|---|\n";
  long small_search_kb = 0, small_export_kb = 0;
  std::string memory;
  for (const Diary& diary : diaries) {
    std::fprintf(stderr, "export_bench: %s\n", diary.name.c_str());
    std::vector<std::string> grep = {"/usr/bin/grep", "-c", kRareWord, "--"};
    grep.insert(grep.end(), diary.entries.begin(), diary.entries.end());
    const std::vector<std::string> search = {quillory, "search", kRareWord};
    const std::vector<std::string> exported = {quillory, "export"};
    std::vector<double> grep_s, search_s, export_s;
    std::vector<long> grep_kb, search_kb, export_kb;
    // One warm-up round so every file is in the page cache, then the measured rounds,
    // each running the three side by side.
    for (int round = 0; round <= rounds; ++round) {
      const Run g = Measure(grep, diary.dir, c_locale);
      const Run s = Measure(search, diary.dir, utf8);
      const Run e = Measure(exported, diary.dir, utf8);
      if (e.status != 0 || s.status > 1 || g.status > 1) {
        std::fprintf(stderr, "export_bench: a run failed (grep %d, search %d, export %d)\n",
                     g.status, s.status, e.status);
      }
      if (round == 0) continue;
      grep_s.push_back(g.seconds);
      search_s.push_back(s.seconds);
      export_s.push_back(e.seconds);
      grep_kb.push_back(g.peak_kb);
      search_kb.push_back(s.peak_kb);
      export_kb.push_back(e.peak_kb);
    }
    const double g = Median(grep_s), s = Median(search_s), e = Median(export_s);
    char row[512];
    std::snprintf(
        row, sizeof row, "| %s | %.3f s | %.3f s | %.3f s | %.2f | %.2f | %ld, %ld, %ld |\n",
        diary.name.c_str(), g, s, e, s / g, e / g, Max(grep_kb), Max(search_kb), Max(export_kb));
    table += row;
    if (small_search_kb == 0) {
      small_search_kb = Max(search_kb);
      small_export_kb = Max(export_kb);
    } else {
      std::snprintf(row, sizeof row,
                    "- %s: peak memory of search %+.1f %%, of export %+.1f %% against 10 entries\n",
                    diary.name.c_str(),
                    100.0 * static_cast<double>(Max(search_kb) - small_search_kb) /
                        static_cast<double>(small_search_kb),
                    100.0 * static_cast<double>(Max(export_kb) - small_export_kb) /
                        static_cast<double>(small_export_kb));
      memory += row;
    }
  }
  const std::string modes = SearchModes({&diaries[1], &diaries[2]}, quillory, utf8, rounds, root);
  const std::string dos = DosFolders(root, quillory, utf8, std::min(rounds, 3));
  const std::string header =
      std::string("`search ") + kRareWord +
      "` (about one word in 20,000) beside `LC_ALL=C grep -c " + kRareWord +
      "` over the entry files. Times are the median of " + std::to_string(rounds) +
      " rounds (after one warm-up round), each round running grep, search and export in turn; "
      "peak memory is the largest of the rounds.\n\n";
  const std::string calendar = CalendarMemory(root, quillory, utf8, rounds);
  const std::string report =
      header + table + "\n" + memory + "\n" + modes + "\n" + dos + "\n" + calendar;
  std::fputs(report.c_str(), stdout);
  if (!out.empty()) WriteFile(out, report);
  return 0;
}
