// Running the real binary's commands for the end-to-end tests, in a diary's directory
// under sh, with their output, errors and status kept apart from the diary; the diary's
// files as a test compares them; and a folder as a DOS disk left it.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "e2e/pty_session.h"

namespace qy::e2e {

struct Ran {
  ExitStatus status;
  std::string out;
  std::string err;
  std::string terminal;  // what reached the terminal itself
  std::string extra;     // what the script put in $X
};

// Runs `script` under sh in `dir` (the diary's directory), with $Q the program and $O,
// $E, $X files for its output, its errors and anything else, kept apart from the diary.
inline Ran RunIn(const std::string& dir, const std::string& script) {
  PtySession pty;
  Ran ran;
  const std::string setup =
      "Q=\"$0\"; O=\"$2/out\"; E=\"$2/err\"; X=\"$2/extra\"; : >\"$O\"; : >\"$E\"; cd \"$1\" && ";
  EXPECT_TRUE(pty.Start({"/bin/sh", "-c", setup + script, QY_BINARY, dir, pty.Dir()}));
  ran.status = pty.WaitExit();
  ran.out = pty.ReadFile("out").value_or("(none)");
  ran.err = pty.ReadFile("err").value_or("(none)");
  ran.terminal = pty.Raw();
  ran.extra = pty.ReadFile("extra").value_or("");
  return ran;
}

// `quillory ARGUMENTS` in `dir`.
inline Ran Quillory(const std::string& dir, const std::string& arguments) {
  return RunIn(dir, "exec \"$Q\" " + arguments + " >\"$O\" 2>\"$E\" </dev/null");
}

// The diary's files: every name with its bytes and its time of change.
inline std::string Snapshot(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat status {};
    stat(entry.path().c_str(), &status);
    all += entry.path().filename().string() + " " + std::to_string(status.st_size) + " " +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
           " " + std::to_string(status.st_mode) + "\n";
  }
  return all;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A diary as a DOS disk left it: upper-case names, the index's end mark, code page
// 437 letters, Backspace as 29, an F-key as 0 59, a byte 26 inside an entry, an index
// line that is no real date, and a date listed twice.
inline void PutDosFolder(PtySession& pty) {
  pty.WriteFile("QYDATES.LST", "01-15-93\r\n03-04-93\r\n03-05-93\r\nAB-CD-EF\r\n01-15-93\r\n\x1a");
  pty.WriteFile("01-15-93", std::string("Caf\x82 au lait\rTypo\x1dp\r\0;F1\r", 23));
  pty.WriteFile("03-04-93", "Rain.\r\x1a and after the mark\r");
  pty.WriteFile("03-05-93", "Sun \xe0 la \x94ld\r\r");
  pty.WriteFile("AB-CD-EF", "letters\r");
}

// Every file's name and bytes.
inline std::string Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string all;
  for (const auto& [name, bytes] : files) all += name + "=" + bytes + "\n";
  return all;
}

}  // namespace qy::e2e
