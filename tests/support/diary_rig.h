// A whole diary over the headless terminal, with its files in a fresh temporary
// directory that is the current directory while the rig lives.
#pragma once

#include <functional>
#include <string>

#include "console/console.h"
#include "console/files.h"
#include "platform/posix_file_system.h"
#include "screens/diary.h"
#include "support/headless.h"

namespace qy::test {

class DiaryRig {
 public:
  DiaryRig();
  ~DiaryRig();
  DiaryRig(const DiaryRig&) = delete;
  DiaryRig& operator=(const DiaryRig&) = delete;

  enum class Outcome { Ended, ScriptEnded, Returned };
  // Runs `body` (by default the whole program) until it ends the program or waits for
  // a key the script does not have.
  Outcome Run(const std::function<void(Diary&)>& body);
  Outcome RunProgram();

  // Files of the temporary directory, as raw bytes.
  std::string ReadFile(const std::string& name) const;
  bool FileExists(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;

  Screen& screen() { return console.screen(); }
  std::string Row(int row, int column = 1, int length = 80) {
    return RowText(console.screen(), row, column, length);
  }

  FakeClock clock;
  HeadlessTerminal terminal{clock};
  Console console{terminal, clock};
  PosixFileSystem file_system;
  Files files{file_system};
  Diary diary{console, files};
  int exit_status = -1;
  std::string dir;

 private:
  std::string previous_dir_;
};

}  // namespace qy::test
