#include "support/diary_rig.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "console/failure.h"
#include "shell/shell.h"

namespace qy::test {

namespace {

void RemoveTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        RemoveTree(path);
      } else {
        unlink(path.c_str());
      }
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

DiaryRig::DiaryRig() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_dir_ = cwd;
  char pattern[] = "/tmp/quillory-test-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  dir = pattern;
  if (chdir(dir.c_str()) != 0) std::abort();
}

DiaryRig::~DiaryRig() {
  try {
    files.CloseAll();
  } catch (const Failure&) {
  }
  if (!previous_dir_.empty() && chdir(previous_dir_.c_str()) != 0) std::abort();
  chmod(dir.c_str(), 0700);
  RemoveTree(dir);
}

DiaryRig::Outcome DiaryRig::Run(const std::function<void(Diary&)>& body) {
  try {
    body(diary);
  } catch (const ProgramEnd& end) {
    exit_status = end.exit_status;
    files.CloseAll();
    return Outcome::Ended;
  } catch (const ScriptEnded&) {
    return Outcome::ScriptEnded;
  }
  return Outcome::Returned;
}

DiaryRig::Outcome DiaryRig::RunProgram() {
  return Run([](Diary& diary) { RunDiary(diary); });
}

std::string DiaryRig::ReadFile(const std::string& name) const {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool DiaryRig::FileExists(const std::string& name) const {
  return access((dir + "/" + name).c_str(), F_OK) == 0;
}

void DiaryRig::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace qy::test
