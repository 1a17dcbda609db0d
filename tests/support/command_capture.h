// A command run in a test with its output and its errors caught as text: the command
// writes to real files beside `scratch` (as it would to a terminal or a pipe), read
// back and removed afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cli/text_output.h"

namespace qy::test {

// `run` makes the command's context from the output and the error stream it is given
// and runs the command; its status comes back, `out` and `err` get what it wrote.
inline int RunCaught(const std::string& scratch, std::string& out, std::string& err,
                     const std::function<int(cli::Output&, std::FILE*)>& run) {
  const std::string out_path = scratch + ".out", err_path = scratch + ".err";
  const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::FILE* err_file = std::fopen(err_path.c_str(), "w");
  int status = 0;
  {
    cli::Output output(fd);
    status = run(output, err_file);
  }
  close(fd);
  std::fclose(err_file);
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  out = slurp(out_path);
  err = slurp(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return status;
}

}  // namespace qy::test
