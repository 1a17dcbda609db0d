#include "cli/commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/command_capture.h"
#include "support/faulty_file_system.h"
#include "support/headless.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace qy::cli {
namespace {

class DiaryCommands : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  // Runs the command; `out` and `err` get what it wrote, in `charset`.
  // With `counted`, through that double in front of the directory's file system.
  int Run(const std::vector<std::string>& arguments, std::string& out, std::string& err,
          const Charset& charset = Charset::Utf8(), FaultyFileSystem* counted = nullptr) {
    PosixFileSystem posix(dir_);
    std::optional<FaultyFileSystem> faulty;
    if (counted == nullptr) counted = &faulty.emplace(posix);
    FileSystem& fs = *counted;
    return test::RunCaught(dir_, out, err, [&](Output& output, std::FILE* err_file) {
      CommandContext context{fs, output, err_file, charset, static_cast<locale_t>(0), &clock_};
      return RunDiaryCommand(arguments, context);
    });
  }

  test::FakeClock clock_;  // today is 03-05-1993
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
  Put("qydates.lst",
      "  01-15-93  \r\n\t01-16-93,extra\r\n\"02-01-93\"\r\n\r\n03-01-93\r\n\x1a"
      "12-31-92\r\n   ");
  std::string out, err;
  EXPECT_EQ(Run({"dates"}, out, err), 0);
  EXPECT_EQ(out, "01-15-93\n01-16-93\nextra\n02-01-93\n\n03-01-93\n12-31-92\n");
  EXPECT_EQ(Run({"dates", "--sorted"}, out, err), 0);
  EXPECT_EQ(out, "12-31-92\n01-15-93\n01-16-93\n02-01-93\n03-01-93\nextra\n\n");
  EXPECT_EQ(err, "");
}

// `text` with each of `from` replaced by `to`.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;

// What a reader of cmark's HTML sees: each heading and the lines under it, a line for
// each line break and an empty one for each break between paragraphs. Anything else
// (emphasis, code, a link, a list, a quote, raw HTML, a block of another kind) fails.
// A no-break space reads as a space.
::testing::AssertionResult ReadRendered(const std::string& html, Entries& entries) {
  entries.clear();
  for (size_t at = 0; at < html.size();) {
    const bool heading = html.compare(at, 4, "<h2>") == 0;
    if (!heading && html.compare(at, 3, "<p>") != 0) {
      return ::testing::AssertionFailure() << "not a heading or a paragraph: " << html.substr(at);
    }
    const size_t start = at + (heading ? 4 : 3);
    const size_t end = html.find(heading ? "</h2>\n" : "</p>\n", start);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "unclosed at " << at;
    const std::string inner = html.substr(start, end - start);
    at = end + (heading ? 6 : 5);
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
      const size_t cut = inner.find("<br />\n", from);
      lines.push_back(inner.substr(from, cut - from));
      if (cut == std::string::npos) break;
      from = cut + 7;
    }
    for (std::string& line : lines) {
      if (line.find('<') != std::string::npos) {
        return ::testing::AssertionFailure() << "markup in " << line;
      }
      line = Replaced(Replaced(Replaced(line, "&lt;", "<"), "&gt;", ">"), "&quot;", "\"");
      line = Replaced(Replaced(line, "&amp;", "&"), "\u00a0", " ");
    }
    if (heading) {
      if (lines.size() != 1) return ::testing::AssertionFailure() << "a break in a heading";
      entries.push_back({lines[0], {}});
      continue;
    }
    if (entries.empty()) return ::testing::AssertionFailure() << "text before the first heading";
    std::vector<std::string>& under = entries.back().second;
    if (!under.empty()) under.emplace_back();
    under.insert(under.end(), lines.begin(), lines.end());
  }
  return ::testing::AssertionSuccess();
}

// Lines typed to be read as Markdown syntax, rendered by a real CommonMark renderer: the
// rendered text is the exported text line by line, in UTF-8 and in a set where glyphs
// have ASCII stand-ins ('-' for a box line, '#' for a shade).
TEST_F(DiaryCommands, MarkdownRendersAsTheExportedText) {
  if (std::system("command -v cmark >/dev/null 2>&1") != 0) {
    QY_SKIP() << "cmark is not installed (sh tools/setup.sh test installs it)";
  }
  const std::vector<std::string> typed = {
      "",
      "# not a heading",
      "#hashtag and ## inside",
      "- not a list",
      "-",
      "+ plus",
      "* star",
      "1. one",
      "2) two",
      "1993. A good year",
      "> not a quote",
      "\tindented by a tab",
      "    four spaces",
      "  two spaces and - a dash",
      "text above a line",
      "---",
      "===",
      "",
      "",
      "",
      "after three empty lines",
      "* * *",
      "___",
      "~~~",
      "```",
      "a*b*c **bold** _em_ snake_case_name a * b a _ b trailing *",
      "`code` [link](url) ![image](x) [ref]: /url <b>bold</b> <!-- note --> <http://a.b>",
      "&amp; &#33; &copy a & b a&b C:\\dir \\* ends with a backslash \\",
      "\xc4\xc4\xc4\xc4\xc4",
      "\xcd\xcd\xcd",
      "\xb0 shade",
      "\xfe\xfe bullets",
      "caf\x82",
      std::string(75, 'x') + " a * b c*d",
      "",
      "last line *",
  };
  std::string keys;
  for (const std::string& line : typed) keys += line + "\r";
  Put("01-15-93", keys);
  Put("12-31-92", "---\r  \\\r#");
  Put("qydates.lst", "01-15-93\r\n12-31-92\r\n");

  locale_t ascii = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(ascii, static_cast<locale_t>(0));
  for (const Charset& charset : {Charset::Utf8(), Charset(ascii)}) {
    SCOPED_TRACE(charset.utf8() ? "UTF-8" : "ASCII");
    Entries expected;
    for (const std::string date : {"01-15-93", "12-31-92"}) {
      std::string text, err;
      ASSERT_EQ(Run({"export", date}, text, err, charset), 0) << err;
      ASSERT_TRUE(text.starts_with(date + "\n\n"));
      std::vector<std::string> lines;
      std::istringstream rest(Replaced(text.substr(10), "\u00a0", " "));
      for (std::string line; std::getline(rest, line);) lines.push_back(line);
      expected.push_back({date, lines});
    }
    ASSERT_EQ(expected[0].second.size(), typed.size() + 2);  // two long lines wrapped
    std::string markdown, err;
    ASSERT_EQ(Run({"export", "--format=markdown"}, markdown, err, charset), 0) << err;
    Put("export.md", markdown);
    FILE* cmark = popen(("cmark '" + dir_ + "/export.md'").c_str(), "r");
    ASSERT_NE(cmark, nullptr);
    std::string html;
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, cmark)) > 0;) {
      html.append(block, got);
    }
    ASSERT_EQ(pclose(cmark), 0);
    Entries rendered;
    ASSERT_TRUE(ReadRendered(html, rendered)) << markdown;
    EXPECT_EQ(rendered, expected) << markdown;
  }
  freelocale(ascii);
}

// A diary from a DOS disk (upper-case files, an index of lower-case dates, some dates
// without a file) reads as the same diary with matching names, and a run reads the
// directory once however many entries it looks for.
TEST_F(DiaryCommands, ADosFolderIsReadOnceARun) {
  std::string index, upper_index;
  for (int n = 0; n < 120; ++n) {
    const std::string date = "day-" + std::to_string(n);
    index += date + "\r\n";
    std::string upper = date;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper_index += upper + "\r\n";
    if (n % 10 != 3) Put(upper, "entry " + std::to_string(n) + "\rfound here\r");
  }
  Put("QYDATES.LST", index);
  struct Ran {
    int status;
    std::string out, err;
  };
  const std::vector<std::vector<std::string>> kRuns = {
      {"export"}, {"export", "--sorted"}, {"search", "found"}, {"search", "-i", "-E", "ENTRY 1"}};
  std::vector<Ran> dos;
  for (const auto& arguments : kRuns) {
    PosixFileSystem posix(dir_);
    FaultyFileSystem counted(posix);
    Ran ran;
    ran.status = Run(arguments, ran.out, ran.err, Charset::Utf8(), &counted);
    EXPECT_EQ(counted.Calls(FsCall::ListNames), 1) << arguments[0];
    EXPECT_EQ(counted.Calls(FsCall::Open), 0) << arguments[0];  // never a look one by one
    EXPECT_LE(counted.Calls(FsCall::OpenExact), 2 * 121) << arguments[0];
    dos.push_back(std::move(ran));
  }
  EXPECT_NE(dos[0].out.find("day-119\n\nentry 119\nfound here\n"), std::string::npos);
  EXPECT_NE(dos[0].err.find("day-13: listed, but it has no entry file"), std::string::npos);

  // The same diary with the index's names matching the files reads the same.
  std::filesystem::remove(dir_ + "/QYDATES.LST");
  Put("qydates.lst", upper_index);
  for (size_t at = 0; at < kRuns.size(); ++at) {
    PosixFileSystem posix(dir_);
    FaultyFileSystem counted(posix);
    Ran ran;
    ran.status = Run(kRuns[at], ran.out, ran.err, Charset::Utf8(), &counted);
    EXPECT_EQ(counted.Calls(FsCall::Open), 0);
    std::string expected = ran.out;
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string got = dos[at].out;
    for (char& c : got) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(got, expected) << kRuns[at][0];
    EXPECT_EQ(ran.status, dos[at].status);
  }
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
      {{"export", "--format=pdf"},
       "quillory export: unknown format 'pdf' (text, markdown or json)" + see},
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

// The calendar reads the index only: real dates mark their day once however often
// they are listed; other lines, and entry files the index does not list, count for
// nothing. YEAR is the clock's by default, four digits, or two read as the index reads
// them.
TEST_F(DiaryCommands, TheCalendarMarksTheListedDaysOfTheYearAsked) {
  Put("qydates.lst",
      "03-04-93\r\n03-05-93\r\n03-05-93\r\n03-06-93\r\n12-25-93\r\nab-cd-ef\r\n02-30-93\r\n"
      "07-04-05\r\n\x1a");
  Put("07-07-93", "not listed");
  const std::string k1993 =
      "1993: 4 days written, the longest run 3 days in a row (03-04-93 to 03-06-93).\n";
  const std::string k2005 = "2005: 1 day written, the longest run 1 day in a row (07-04-05).\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> figures;  // the figure lines, in order
  };
  const Case kCases[] = {
      {{"calendar"}, 0, {k1993}},
      {{"calendar", "1993"}, 0, {k1993}},
      {{"calendar", "93"}, 0, {k1993}},
      {{"calendar", "05"}, 0, {k2005}},
      {{"calendar", "2027"}, 0, {"2027: no day written.\n"}},
      {{"calendar", "--all"}, 0, {k1993, k2005}},
      {{"calendar", "193"}, 2, {}},
      {{"calendar", "-5"}, 2, {}},
      {{"calendar", "1993", "1994"}, 2, {}},
      {{"calendar", "--all", "1993"}, 2, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments.back());
    std::string out, err;
    EXPECT_EQ(Run(c.arguments, out, err), c.status) << err;
    std::vector<std::string> figures;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" written") != std::string::npos) figures.push_back(line + "\n");
    }
    EXPECT_EQ(figures, c.figures);
    if (c.status == 0) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(out.find('\x1b'), std::string::npos);  // not a terminal: plain marks
    } else {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(err.starts_with("quillory calendar: ")) << err;
    }
  }
  std::string out, err;
  Run({"calendar"}, out, err);
  EXPECT_NE(out.find("1  2  3  4* 5* 6*\n"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("                            1993\n")) << out;
}

}  // namespace
}  // namespace qy::cli
