// Test support for the file layer and the store: a temporary directory per test, raw
// access to the files in it, and the channels on a fault injector on the real file
// system in that directory.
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
#include "platform/faulty_file_system.h"
#include "platform/posix_file_system.h"

namespace qy::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qy-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

  void Put(std::string_view name, std::string_view bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<std::string> Get(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  int Mode(std::string_view name) const {
    struct stat status;
    if (stat(PathOf(name).c_str(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
  }

 private:
  std::string path_;
};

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
