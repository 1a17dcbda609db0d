/*
 * Makes a fresh directory for a test, gives access to the files in it by name, and deletes it with
 * its contents at the end unless keep_ is set.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qy::test {

TempDir::TempDir(std::string_view prefix) {
  const char* tmp = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the chosen name over the X's in
  // place, so path_ is taken from pattern afterwards.
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (!keep_) RemoveTree(path_);
}

void TempDir::Put(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> TempDir::Get(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  // A file that cannot be opened gives none, an empty one an empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

int TempDir::Mode(std::string_view name) const {
  struct stat status;
  if (stat(PathOf(name).c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

void RemoveTree(const std::string& path) {
  struct stat status {};
  // lstat does not follow a symbolic link, so the link itself is unlinked and its target left
  // alone.
  if (lstat(path.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // Without owner rights the directory could not be listed or emptied.
  chmod(path.c_str(), 0700);
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") RemoveTree(path + "/" + name);
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace qy::test
