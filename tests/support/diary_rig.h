// A whole diary over the headless terminal, with its files in a fresh temporary
// directory that is the current directory while the rig lives. The files pass through
// the fault injector, which does nothing until a test arms it.
#pragma once

#include <functional>
#include <string>

#include "console/files.h"
#include "platform/posix_file_system.h"
#include "screens/diary.h"
#include "support/console_rig.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace qy::test {

class DiaryRig : public ConsoleRig {
 public:
  DiaryRig();
  ~DiaryRig();
  DiaryRig(const DiaryRig&) = delete;
  DiaryRig& operator=(const DiaryRig&) = delete;

  using Outcome = test::Outcome;
  // Runs `body` (by default the whole program) until it ends the program or waits for
  // a key the script does not have. When the program ends, every file is closed.
  Outcome Run(const std::function<void(Diary&)>& body);
  Outcome RunProgram();

  // Files of the temporary directory, as raw bytes.
  std::string ReadFile(const std::string& name) const;
  bool FileExists(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  // Made first: the directory is the current one before the file system below is.
  TempDir temp_{"quillory-test"};
  std::string previous_dir_;

 public:
  const std::string dir = temp_.path();
  PosixFileSystem file_system;
  FaultyFileSystem fs{file_system};
  Files files{fs};
  Diary diary{console, files};
};

}  // namespace qy::test
