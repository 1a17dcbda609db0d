// The benchmark runner: the diary's real binary under a pty of 80 x 25, measured side by
// side with a raw-mode echo (the floor of a pty round trip), the smallest curses echo
// and the editors that are installed, in interleaved rounds. Prints a table of medians
// and ratios with a pass or fail for each target, and writes it to a file as well.
//
// Exit status: 0 when everything could be measured (whatever the targets say), 2 for a
// bad option, 3 when some figure of the diary could not be measured.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report.h"
#include "runner.h"
#include "support/temp_dir.h"

namespace qy::bench {
namespace {

void Usage() {
  std::cerr
      << "usage: quillory_bench --diary PATH --floor PATH --curses PATH [--compare PATH] [--out "
         "FILE]\n"
         "       [--scratch DIR] [--rounds N] [--keys N] [--startup-rounds N] [--idle-seconds N] "
         "[--page-turns N]\n"
         "       [--callgrind-keys N] [--callgrind-base N] [--paste N] [--no-callgrind] "
         "[--no-editors]\n"
         "       [--lines N] [--writing-rounds N] [--pace-ms N] [--callgrind-lines N] "
         "[--callgrind-base-lines N]\n"
         "       [--clear-frame PATH] [--writing-only] [--startup-only] [--quick] [--keep] "
         "[--no-pin]\n"
         "       [--sealed-only] [--no-encrypted]\n"
         "By default the programs run on the last CPU allowed and the runner on the one before;\n"
         "--no-pin leaves both where the system puts them. A copy of the diary's binary runs\n"
         "beside it (the A/A spread) unless --no-aa. The encrypted diary runs beside the plain\n"
         "one unless --no-encrypted; --sealed-only measures only the diaries (and the floor).\n";
}

// Each option either stores its value or clears `ok`, and the first failure ends the parse.
// Options apply from left to right and the last one wins, so `--rounds 5 --quick` runs 1 round
// while `--quick --rounds 5` runs 5. Limits that involve two fields wait until the whole command
// line has been read, because the options may come in either order.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances `i`, so the loop does not read the value as an option of its own. When nothing
    // follows, the result is an empty string, which `number` refuses; for the three required paths
    // the check at the end catches it.
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    const auto number = [&](int& into) {
      const std::string text = value();
      // atoi gives 0 for a missing value or for text that does not start with a number, so the
      // test below refuses those along with zero and negative numbers.
      into = std::atoi(text.c_str());
      return into > 0;
    };
    bool ok = true;
    if (arg == "--diary")
      options.diary = value();
    else if (arg == "--floor")
      options.floor = value();
    else if (arg == "--curses")
      options.curses = value();
    else if (arg == "--compare")
      options.compare = value();
    else if (arg == "--out")
      options.out = value();
    else if (arg == "--scratch")
      options.scratch = value();
    else if (arg == "--rounds")
      ok = number(options.rounds);
    else if (arg == "--keys")
      ok = number(options.keys);
    else if (arg == "--startup-rounds")
      ok = number(options.startup_rounds);
    else if (arg == "--idle-seconds")
      ok = number(options.idle_seconds);
    else if (arg == "--page-turns")
      ok = number(options.page_turns);
    else if (arg == "--callgrind-keys")
      ok = number(options.callgrind_keys);
    else if (arg == "--callgrind-base")
      ok = number(options.callgrind_base);
    else if (arg == "--paste")
      ok = number(options.paste) && options.paste >= 10;
    else if (arg == "--lines")
      ok = number(options.writing_lines) && options.writing_lines > kFullFromLine;
    else if (arg == "--writing-rounds")
      ok = number(options.writing_rounds);
    else if (arg == "--pace-ms")
      ok = number(options.pace_ms);
    else if (arg == "--callgrind-lines")
      ok = number(options.callgrind_lines);
    else if (arg == "--callgrind-base-lines")
      ok = number(options.callgrind_base_lines);
    else if (arg == "--polling-floor")
      options.polling_floor = value();
    else if (arg == "--clear-frame")
      options.clear_frame = value();
    else if (arg == "--no-callgrind")
      options.callgrind = false;
    else if (arg == "--writing-only")
      options.writing_only = true;
    else if (arg == "--startup-only")
      options.startup_only = true;
    else if (arg == "--typing-only")
      options.typing_only = true;
    else if (arg == "--no-aa")
      options.aa = false;
    else if (arg == "--sealed-only")
      options.sealed_only = true;
    else if (arg == "--no-encrypted")
      options.encrypted = false;
    else if (arg == "--no-editors")
      options.editors = false;
    else if (arg == "--keep")
      options.keep = true;
    else if (arg == "--no-pin")
      options.pin = false;
    else if (arg == "--quick") {
      // These are plain assignments, so an option further right can still change one of them. The
      // pairs have to satisfy the final check as well: 200 keys against a base of 50, and 27 lines
      // against a base of 25.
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
    } else
      ok = false;
    if (!ok) return false;
  }
  // The programs run in directories of their own.
  for (std::string* path : {&options.diary, &options.floor, &options.curses, &options.compare,
                            &options.polling_floor, &options.clear_frame}) {
    // Resolved against the directory the runner was started in. An empty path is left empty,
    // because that is how the later code sees that an option was not given.
    if (!path->empty()) *path = std::filesystem::absolute(*path).string();
  }
  // The two options contradict each other: a --sealed-only run measures nothing unless the
  // encrypted diary could be set up.
  if (options.sealed_only && !options.encrypted) return false;
  // The longer callgrind run must be strictly longer than its base, for keys as well as for lines;
  // equal numbers are refused. This is checked even with --no-callgrind.
  return !options.diary.empty() && !options.floor.empty() && !options.curses.empty() &&
         options.callgrind_keys > options.callgrind_base && options.keys <= 1300 &&
         options.callgrind_base_lines >= kFullFromLine &&
         options.callgrind_lines > options.callgrind_base_lines;
}

// The scratch directory is removed at the end unless --keep: one the runner made goes
// with `made`, one that was given is emptied away here.
void KeepOrRemove(const std::string& scratch_root, std::optional<test::TempDir>& made, bool keep) {
  if (keep) {
    // Has to happen while `made` still holds the directory, which would otherwise go when `made`
    // is destroyed on return from Run.
    if (made) made->Keep();
    Note("kept the scratch directory " + scratch_root);
  } else if (made) {
    // Destroys the TempDir now. `scratch_root` then names a directory that is gone, so this call
    // belongs after the last measurement and report.
    made.reset();
  } else {
    // An empty `made` means that --scratch named the directory.
    test::RemoveTree(scratch_root);
  }
}

// The report of a part run alone (--startup-only, --typing-only, --writing-only): its
// tables, then its targets, to standard output and the --out file.
void PartReport(const std::string& report, const Verdicts& verdicts, const Options& options,
                const std::string& scratch_root, std::optional<test::TempDir>& made) {
  // `verdicts` is filled while the report is built, so callers must have called their report
  // function before they come here.
  std::cout << report << "\nTargets:\n\n| target | measured | verdict |\n|---|---|---|\n"
            << verdicts.table.str() << std::flush;
  if (!options.out.empty()) WriteAll(options.out, report);
  KeepOrRemove(scratch_root, made, options.keep);
}

// Sets up in a fixed order: options, CPU placement, scratch directory, then the list of programs.
// After that it takes one of the part runs, each of which reports and returns by itself, or falls
// through to the full run. The measuring functions collect into maps keyed by a subject's name,
// and the report functions turn these into text and verdicts.
int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  // With the signal ignored, a write to a pipe whose reader has gone fails with EPIPE instead of
  // ending the whole run.
  signal(SIGPIPE, SIG_IGN);
  // Comes before any program is started, so that all of them get the same placement. A failure is
  // only noted, and the run goes on unpinned.
  if (options.pin) {
    std::string error;
    if (!PinRunner(error)) Note("the programs and the runner are not pinned: " + error);
  }
  // Noted even after a successful PinRunner, which also returns true when only one CPU is allowed
  // and nothing was pinned.
  Note(CpuPlacement());
  std::string scratch_root = options.scratch;
  std::optional<test::TempDir> made;  // the scratch directory when none was given
  if (scratch_root.empty()) {
    try {
      made.emplace("qy-bench");
    } catch (const std::runtime_error& error) {
      std::cerr << "bench: cannot make a scratch directory: " << error.what() << "\n";
      return 3;
    }
    scratch_root = made->path();
  }
  // Creates a directory given with --scratch, parents included, and changes nothing when it
  // already exists.
  std::filesystem::create_directories(scratch_root);
  Scratch scratch(scratch_root);

  // The order is relied on below: subjects[0] is the floor and subjects[2] the plain diary.
  // Further programs must be added after these three.
  std::vector<Subject> subjects = {FloorSubject(options.floor), CursesSubject(options.curses),
                                   DiarySubject(options.diary)};
  subjects.push_back(
      PollingFloorSubject(options.polling_floor.empty() ? options.floor : options.polling_floor));
  if (!options.compare.empty()) {
    Subject other = DiarySubject(options.compare);
    // The name is the key in the figures maps, so two diaries with the same name would share one
    // entry.
    other.name += " (compared build)";
    subjects.push_back(std::move(other));
  }
  if (options.aa) {
    // The same binary as a file of its own: two identical programs side by side, whose
    // difference is the method's noise.
    const std::string copy = scratch_root + "/quillory-aa";
    std::error_code failed;
    // A directory given with --scratch may still hold the copy of an earlier run, and without
    // overwrite_existing the copy would then fail. A failure is reported through `failed` rather
    // than thrown, and costs only the A/A subject.
    std::filesystem::copy_file(options.diary, copy,
                               std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) {
      Note("no A/A copy of the diary: " + failed.message());
    } else {
      Subject twin = DiarySubject(copy);
      twin.name += " (A/A copy)";
      twin.aa_copy = true;
      subjects.push_back(std::move(twin));
    }
  }
  // The encrypted diary: a key file made once, copied into each directory it runs in.
  bool sealed_ready = false;
  // The start-up run skips this, so `sealed_ready` stays false there and no key file is made.
  if (options.encrypted && !options.startup_only) {
    const std::string passphrase = scratch_root + "/passphrase";
    WriteAll(passphrase, "bench kettle 7\n");
    std::string error;
    const std::string key_file =
        MakeKeyFile(options.diary, scratch.NewDir("key"), passphrase, error);
    // An empty path is the sign of failure, with the reason in `error`. The other programs are
    // still measured.
    if (key_file.empty()) {
      Note("the encrypted diary is not measured: " + error);
    } else {
      subjects.push_back(EncryptedDiarySubject(options.diary, key_file, passphrase));
      if (!options.compare.empty()) {
        Subject other = EncryptedDiarySubject(options.compare, key_file, passphrase);
        other.name = "quillory (encrypted, compared build)";
        subjects.push_back(std::move(other));
      }
      sealed_ready = true;
    }
  }
  if (options.editors && !options.sealed_only) {
    for (Subject& editor : EditorSubjects()) subjects.push_back(std::move(editor));
  }
  if (options.sealed_only) {
    // The diaries alone, and the floor to see the run's machine by.
    std::vector<Subject> diaries = {subjects[0]};
    for (const Subject& subject : subjects) {
      // Chosen by kind and not by position, since the compared build and the A/A copy are there
      // only with some options.
      if (subject.kind == Subject::Kind::Diary) diaries.push_back(subject);
    }
    // From here the positions differ: the plain diary has moved from index 2 to index 1. This
    // branch therefore returns before `diary` is taken from subjects[2].
    subjects = std::move(diaries);
    std::map<std::string, ProgramFigures> figures;
    std::map<std::string, WritingFigures> writing;
    // Without a key file nothing is measured, but the report is still written from the empty maps
    // and the exit status is 3.
    if (sealed_ready) {
      Note("writing an entry at a person's pace");
      MeasureWriting(subjects, options, scratch, writing);
      Note("typing");
      MeasureTyping(subjects, options, scratch, figures);
      if (options.callgrind) {
        Note("instructions per key (callgrind): back to back, at a person's pace, area full");
        MeasureInstructions(subjects, options, scratch, figures);
        MeasurePacedInstructions(subjects, options, scratch, figures);
        MeasureWritingInstructions(subjects, options, scratch, writing);
      }
    }
    Verdicts verdicts;
    const std::string report = ReportSealed(options, subjects, figures, writing, verdicts);
    PartReport(report, verdicts, options, scratch_root, made);
    return sealed_ready && verdicts.unmeasured == 0 ? 0 : 3;
  }
  // A reference into the vector: adding to `subjects` or replacing it after this line would leave
  // it dangling.
  const Subject& diary = subjects[2];
  std::map<std::string, ProgramFigures> figures;
  DiaryFigures diary_figures;

  if (options.startup_only) {
    Note("start-up");
    MeasureStartup(subjects, options, scratch, figures);
    Verdicts verdicts;
    const std::string report = ReportStartup(options, subjects, figures, verdicts);
    PartReport(report, verdicts, options, scratch_root, made);
    // Indexing the map adds an empty entry for a diary that has none, so a diary without figures
    // counts as not measured.
    return figures[diary.name].startup_ms.empty() ? 3 : 0;
  }
  if (options.typing_only) {
    Note("typing");
    MeasureTyping(subjects, options, scratch, figures);
    Verdicts verdicts;
    const std::string report = ReportTyping(options, subjects, figures, verdicts);
    PartReport(report, verdicts, options, scratch_root, made);
    return figures[diary.name].ran ? 0 : 3;
  }
  Note("file layer, in-process");
  const FileLayerFigures files = MeasureFileLayer(scratch_root);
  // An error here does not stop the run, but in the full run it makes the exit status 3.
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
    // No typing or instruction count has run at this point, so `figures` is still empty and the
    // lookup passes on a default value.
    const std::string report = ReportWriting(options, subjects, writing, clear,
                                             figures[diary.name].instructions_per_key, verdicts);
    PartReport(report, verdicts, options, scratch_root, made);
    return writing[diary.name].ran ? 0 : 3;
  }
  Note("start-up");
  MeasureStartup(subjects, options, scratch, figures);
  Note("typing");
  MeasureTyping(subjects, options, scratch, figures);
  if (options.callgrind) {
    Note("instructions per key (callgrind)");
    MeasureInstructions(subjects, options, scratch, figures);
    // Left out when the encrypted diary could not be set up or was switched off.
    if (sealed_ready) {
      Note("instructions per key at a person's pace (callgrind)");
      MeasurePacedInstructions(subjects, options, scratch, figures);
    }
  }
  Note("write calls (strace)");
  // From here most steps take only the plain diary and gather their results in `diary_figures`;
  // the idle step takes every subject and fills both.
  MeasureWriteCalls(diary, scratch, diary_figures);
  MeasurePacedWriteCalls(diary, scratch, diary_figures);
  Note("syncs at half a second a key (strace)");
  MeasureSlowTypingSyncs(diary, scratch, diary_figures);
  Note("paste");
  MeasurePaste(diary, options, scratch, diary_figures);
  Note("idle");
  MeasureIdle(subjects, diary, options, scratch, figures, diary_figures);
  Note("pages");
  MeasurePages(diary, options, scratch, diary_figures);

  Verdicts verdicts;
  // The three report functions add to the same `verdicts`. The first two are called in statements
  // of their own because the operands of + have no fixed order of evaluation, and Report has to
  // come last.
  const std::string writing_report = ReportWriting(
      options, subjects, writing, clear, figures[diary.name].instructions_per_key, verdicts);
  const std::string sealed_report = ReportSealed(options, subjects, figures, writing, verdicts);
  const std::string report = writing_report + sealed_report + "\n" +
                             Report(options, subjects, figures, diary_figures, files, verdicts);
  std::cout << report << std::flush;
  if (!options.out.empty()) WriteAll(options.out, report);
  KeepOrRemove(scratch_root, made, options.keep);
  const bool diary_measured = figures[diary.name].ran && files.error.empty();
  // && binds tighter than ?:, so 0 needs both conditions. A target that was measured and missed
  // does not change the status.
  return diary_measured && verdicts.unmeasured == 0 ? 0 : 3;
}

}  // namespace
}  // namespace qy::bench

int main(int argc, char** argv) { return qy::bench::Run(argc, argv); }
