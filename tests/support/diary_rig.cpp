/*
 * Builds a diary inside its own temporary directory: the constructor enters it, the destructor
 * closes the files and goes back, and the run methods drive the diary through RunScript of the
 * base rig.
 */
#include "support/diary_rig.h"

#include <unistd.h>

#include <cstdlib>

#include "shell/shell.h"

namespace qy::test {

namespace {

std::string EnterDir(const std::string& dir) {
  char cwd[4096];
  std::string previous;
  if (getcwd(cwd, sizeof cwd)) previous = cwd;
  if (chdir(dir.c_str()) != 0) std::abort();
  return previous;
}

}  // namespace

DiaryRig::DiaryRig() : previous_dir_(EnterDir(temp_.path())) {}

DiaryRig::~DiaryRig() {
  try {
    files.CloseAll();
  } catch (const Failure&) {
  }
  // This body runs before temp_ is destroyed, so the process has left the directory by then. An
  // empty previous_dir_ means getcwd failed and there is nowhere to return to.
  if (!previous_dir_.empty() && chdir(previous_dir_.c_str()) != 0) std::abort();
}

DiaryRig::Outcome DiaryRig::Run(const std::function<void(Diary&)>& body) {
  const Outcome outcome = RunScript([&] { body(diary); });
  // After ScriptEnded or Returned, the channels stay as the flow left them.
  if (outcome == Outcome::Ended) files.CloseAll();
  return outcome;
}

DiaryRig::Outcome DiaryRig::RunProgram() {
  return Run([](Diary& program) { RunDiary(program); });
}

std::string DiaryRig::ReadFile(const std::string& name) const {
  return temp_.Get(name).value_or("");
}

bool DiaryRig::FileExists(const std::string& name) const {
  return access(temp_.PathOf(name).c_str(), F_OK) == 0;
}

void DiaryRig::WriteFile(const std::string& name, const std::string& bytes) const {
  temp_.Put(name, bytes);
}

}  // namespace qy::test
