// Test support for the file layer and the store: a temporary directory per test (the
// kit's TempDir), failures caught as their texts, a child without the power to
// override permissions, and the channels on the fault injector on the real file system
// in that directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"
#include "console/files.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace qy::test {

// The text of the failure `action` throws, or "(no failure)".
template <class Action>
std::string FailureOf(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Text();
  }
  return "(no failure)";
}

// Runs `work` in a child process without the power to override file permissions (as
// the user nobody when the tests run as root) and answers its exit status.
inline int RunUnprivileged(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(work());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A temporary directory with the channels on a fault injector on the real file system.
class FilesTest : public ::testing::Test {
 protected:
  std::string Fields(int channel = 1) {
    std::string all;
    while (!files.AtEnd(channel)) all += "[" + files.ReadField(channel) + "]";
    return all;
  }

  TempDir dir;
  PosixFileSystem posix{dir.path()};
  FaultyFileSystem faulty{posix};
  Files files{faulty};
};

}  // namespace qy::test
