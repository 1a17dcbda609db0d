#include "cli/diary_commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/posix_file_system.h"
#include "support/temp_dir.h"

namespace qy::cli {
namespace {

class DiaryCommands : public ::testing::Test {
 protected:

  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  // Runs the command; `out` and `err` get what it wrote.
  int Run(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
    const std::string out_path = dir_ + ".out", err_path = dir_ + ".err";
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FILE* err_file = std::fopen(err_path.c_str(), "w");
    PosixFileSystem fs(dir_);
    Output output(fd);
    const Charset charset = Charset::Utf8();
    CommandContext context{fs, output, err_file, charset};
    const int status = RunDiaryCommand(arguments, context);
    close(fd);
    std::fclose(err_file);
    out = Slurp(out_path);
    err = Slurp(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return status;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  test::TempDir temp_{"qy-commands"};
  std::string dir_ = temp_.path();
};

// A plain pattern is looked for in many lines at once; an extended one line by line.
// For patterns that read the same both ways the two must give the same lines with the
// same numbers, also across the blocks the many lines are looked at in.
TEST_F(DiaryCommands, PlainSearchGivesTheLinesAnExpressionGives) {
  std::mt19937 random(7);
  std::string index;
  for (int entry = 0; entry < 3; ++entry) {
    std::string text;
    const char* const words[] = {"ab", "abc", "b", "c", "ca", " ", " ", "\r", "\r\r", "\x1d"};
    for (int i = 0; i < 60000; ++i) text += words[random() % 10];
    const std::string date = "01-0" + std::to_string(entry + 1) + "-93";
    Put(date, text);
    index += date + "\r\n";
  }
  Put("qydates.lst", index);
  for (const char* pattern : {"abc", "ca", "b", "cab", "a c", "", "bcabc"}) {
    SCOPED_TRACE(std::string("pattern '") + pattern + "'");
    std::string plain, regex, err;
    const int plain_status = Run({"search", pattern}, plain, err);
    EXPECT_EQ(err, "");
    const int regex_status = Run({"search", "-E", pattern}, regex, err);
    EXPECT_EQ(plain_status, regex_status);
    EXPECT_EQ(plain, regex);
    EXPECT_FALSE(plain.empty());
  }
  std::string out, err;
  EXPECT_EQ(Run({"search", "zzz"}, out, err), 1);
  EXPECT_EQ(out, "");
}

// The dates are the listing's fields: spaces around a date and tabs before it dropped,
// a comma splitting a line, quotes holding a field, an empty line an empty field, lines
// behind an end mark read on, spaces at the very end no field.
TEST_F(DiaryCommands, DatesReadAHandEditedIndexAsTheListingDoes) {
  Put("qydates.lst", "  01-15-93  \r\n\t01-16-93,extra\r\n\"02-01-93\"\r\n\r\n03-01-93\r\n\x1a"
                     "12-31-92\r\n   ");
  std::string out, err;
  EXPECT_EQ(Run({"dates"}, out, err), 0);
  EXPECT_EQ(out, "01-15-93\n01-16-93\nextra\n02-01-93\n\n03-01-93\n12-31-92\n");
  EXPECT_EQ(Run({"dates", "--sorted"}, out, err), 0);
  EXPECT_EQ(out, "12-31-92\n01-15-93\n01-16-93\n02-01-93\n03-01-93\nextra\n\n");
  EXPECT_EQ(err, "");
}

TEST_F(DiaryCommands, UsageErrorsAreStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string see = "; try 'quillory --help'\n";
  const Case kCases[] = {
      {{"dates", "--bogus"}, "quillory dates: unknown option '--bogus'" + see},
      {{"dates", "extra"}, "quillory dates: unexpected argument 'extra'" + see},
      {{"export", "--format=pdf"}, "quillory export: unknown format 'pdf' (text, markdown or json)" + see},
      {{"export", "--format"}, "quillory export: option '--format' needs an argument" + see},
      {{"search"}, "quillory search: a PATTERN is needed" + see},
      {{"search", "-x", "a"}, "quillory search: unknown option '-x'" + see},
      {{"search", "a", "b"}, "quillory search: unexpected argument 'b'" + see},
  };
  for (const Case& c : kCases) {
    std::string out, err;
    EXPECT_EQ(Run(c.arguments, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace qy::cli
