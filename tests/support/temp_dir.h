// A fresh directory under $TMPDIR (or /tmp) for as long as the object lives, with raw
// access to the files in it. The tests, the end-to-end sessions and the benchmarks all
// make their directories here. Removal makes folders that were left without write or
// search permission accessible again first, so a test that took them away cleans up.
//
// Built without GoogleTest, into the kit library the benchmarks link as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy::test {

class TempDir {
 public:
  // Named `prefix`-XXXXXX; throws std::runtime_error when no directory can be made.
  explicit TempDir(std::string_view prefix = "qy-test");
  // Removes the directory and everything in it, unless Keep() was called.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Leaves the directory behind (for a look at a failed run's files).
  void Keep() { keep_ = true; }

  // Files in the directory, byte for byte.
  void Put(std::string_view name, std::string_view bytes) const;
  std::optional<std::string> Get(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> Names() const;
  // The permission bits of `name`, or -1 when it is not there.
  int Mode(std::string_view name) const;

 private:
  std::string path_;
  bool keep_ = false;
};

// Removes `path` and everything below it, giving each folder back its owner's rights
// first.
void RemoveTree(const std::string& path);

}  // namespace qy::test
