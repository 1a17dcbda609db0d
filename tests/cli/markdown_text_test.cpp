#include "cli/markdown_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qy::cli {
namespace {

// What is escaped, and what is left as typed because it cannot be syntax where it stands.
TEST(MarkdownText, EscapesOnlyWhatCouldReadAsSyntax) {
  struct Case {
    std::string line;
    std::string markdown;
  };
  const Case kCases[] = {
      {"Plain words, 1993: a-b c.d (e) !f 'g' \"h\" ~i~ j|k", ""},
      {"café ☺ ═══", ""},  // bytes above 127 are never syntax
      // At the start of a line.
      {"# heading", "\\# heading"},
      {"###", "\\###"},
      {"#hashtag", ""},
      {"- item", "\\- item"},
      {"-", "\\-"},
      {"---", "\\---"},
      {"- - -", "\\- - -"},
      {"--dash", ""},
      {"-5 degrees", ""},
      {"+ item", "\\+ item"},
      {"+", "\\+"},
      {"+1", ""},
      {"* item", "\\* item"},
      {"***", "\\*\\*\\*"},
      {"=", "\\="},
      {"===", "\\==="},
      {"==>", ""},
      {"> quote", "\\> quote"},
      {">>", "\\>>"},
      {"1. one", "1\\. one"},
      {"12)", "12\\)"},
      {"1993.", "1993\\."},
      {"1.5 kg", ""},
      {"~~~", "\\~~~"},
      {"~~", ""},
      // Spaces at the ends of a line; below them no block can start.
      {"    code", "&nbsp;&nbsp;&nbsp;&nbsp;code"},
      {"  - item", "&nbsp;&nbsp;- item"},
      {"end  ", "end&nbsp;&nbsp;"},
      {"  ", "&nbsp;&nbsp;"},
      {"  a  b  ", "&nbsp;&nbsp;a  b&nbsp;&nbsp;"},
      // Emphasis.
      {"a*b*c", "a\\*b\\*c"},
      {"**bold**", "\\*\\*bold\\*\\*"},
      {"a * b ** c", ""},
      {"a *", "a \\*"},
      {"  * x", "&nbsp;&nbsp;\\* x"},
      {"snake_case_name", ""},
      {"_under_", "\\_under\\_"},
      {"a_ b", "a\\_ b"},
      {"a _ b", ""},
      {"x__y", ""},
      // Code, links, HTML, entities, backslashes.
      {"`code`", "\\`code\\`"},
      {"[link](url) ![i](j) [r]: /u", "\\[link](url) !\\[i](j) \\[r]: /u"},
      {"<b>x</b> <!-- c --> <?p?> <http://a.b>",
       "\\<b>x\\</b> \\<!-- c --> \\<?p?> \\<http://a.b>"},
      {"a < b, <3, <= 2", ""},
      {"&amp; &#33; &x; & a&& b&", "\\&amp; \\&#33; \\&x; & a&& b&"},
      {"C:\\dir \\n", ""},
      {"\\*", "\\\\\\*"},
      {"end\\", "end\\\\"},
      {"\\\\", "\\\\\\\\"},
  };
  for (const Case& c : kCases) {
    std::string markdown;
    AppendMarkdownLine(markdown, c.line);
    EXPECT_EQ(markdown, c.markdown.empty() ? c.line : c.markdown) << c.line;
  }
}

TEST(MarkdownText, HeadingTextCannotCloseTheHeading) {
  const std::pair<std::string, std::string> kCases[] = {{"01-15-93", "## 01-15-93\n"},
                                                        {"a #", "## a \\#\n"},
                                                        {"#", "## \\#\n"},
                                                        {"a*b", "## a\\*b\n"}};
  for (const auto& [text, markdown] : kCases) {
    std::string out;
    AppendMarkdownHeading(out, text);
    EXPECT_EQ(out, markdown);
  }
}

// Every line break stays one: a hard break between lines, a paragraph break for an empty
// line, a line of only the hard break for each empty line more.
TEST(MarkdownText, LinesKeepTheirBreaks) {
  struct Case {
    std::vector<std::string> lines;
    std::string markdown;
  };
  const Case kCases[] = {
      {{}, ""},
      {{"one"}, "one\n"},
      {{"one", "two", "three"}, "one\\\ntwo\\\nthree\n"},
      {{"one", "", "two"}, "one\n\ntwo\n"},
      {{"one", "", "", "", "two"}, "one\n\n\\\n\\\ntwo\n"},
      {{"", "", "one", "two"}, "\\\n\\\none\\\ntwo\n"},
      {{"one", "", ""}, "one\n"},  // nothing after them to show
      {{"- a", "# b"}, "\\- a\\\n\\# b\n"},
  };
  for (const Case& c : kCases) {
    std::string out;
    MarkdownLines lines;
    for (const std::string& line : c.lines) lines.Line(out, line);
    lines.End(out);
    EXPECT_EQ(out, c.markdown) << testing::PrintToString(c.lines);
  }
}

// A long run of empty lines (a large entry of blanks) is sent on as it is written: what
// waits in the output stays small, and every line still comes.
TEST(MarkdownText, ALongRunOfEmptyLinesIsHandedOnInPieces) {
  constexpr int64_t kEmpty = 1'000'000;
  MarkdownLines lines;
  std::string out;
  std::string sent;
  size_t largest = 0;
  const auto written = [&] {
    largest = std::max(largest, out.size());
    sent += out;
    out.clear();
  };
  lines.Line(out, "a", written);
  for (int64_t i = 0; i < kEmpty; ++i) lines.Line(out, "", written);
  lines.Line(out, "b", written);
  lines.End(out);
  sent += out;
  EXPECT_LE(largest, 2 * static_cast<size_t>(MarkdownLines::kLinesAtOnce) + 8);
  std::string expected = "a\n\n";
  for (int64_t i = 1; i < kEmpty; ++i) expected += "\\\n";
  EXPECT_EQ(sent, expected + "b\n");
}

}  // namespace
}  // namespace qy::cli
