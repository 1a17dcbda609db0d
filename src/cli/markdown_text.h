// Lines of text as Markdown (CommonMark) that renders as the same lines: no character
// reads as syntax, and every line break stays one.
//
// The text is in the output's character set: ASCII, or a set in which every byte of a
// character outside ASCII is above 127 (UTF-8, or a single-byte set). Only ASCII can
// be Markdown, and the set's ASCII stand-ins for glyphs ('#', '-', '=' and the like)
// are escaped as any typed character is.
//
// Within a line, a character is escaped only where it could begin syntax as it stands:
// - backslash escapes: a '`' or '[' always; a '*' or '_' unless it stands between two
//   spaces of the line (or '_' between two ASCII letters or digits); a '\' before
//   ASCII punctuation or at the end of the line; a '<' before a letter, '/', '!' or
//   '?'; a '&' before a letter, a digit or '#';
// - at the start of a line: '>', a '#' run before a space or the end, a '-' or '+'
//   before a space or the end, a line of '-' or '=' (with spaces), "~~~", and the '.'
//   or ')' after leading digits before a space or the end;
// - a space at either end of a line is "&nbsp;", so indentation shows as typed (and
//   cannot make a code block, a list or a quote).
// Lines follow one another with a hard line break (a backslash at the end of the
// line). An empty line between two lines of text is a paragraph break; each further
// empty line, and each empty line before the first line of text, is a line holding
// only the hard break, which renders as an empty line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qy::cli {

// One line as Markdown, without a line ending.
void AppendMarkdownLine(std::string& out, std::string_view line);

// "## " and `text` as a level 2 heading's text, escaped as a line is, and a '#' at its
// end too (it would close the heading); then the line ending.
void AppendMarkdownHeading(std::string& out, std::string_view text);

// The lines of one text, one after another. `out` gets each line's Markdown once the
// line after it (or End) shows how the line ends. A run of empty lines is only counted
// until a line of text comes; then `written` (when given) is called after each
// kLinesAtOnce of them are appended, so that a caller that sends `out` on there holds
// little however long the run.
class MarkdownLines {
 public:
  static constexpr int64_t kLinesAtOnce = 4096;

  void Line(std::string& out, std::string_view line, const std::function<void()>& written = {});
  // After the last line: the text's last line ended.
  void End(std::string& out);

 private:
  bool open_ = false;        // a line of text went out and its line ending did not
  int64_t empty_lines_ = 0;  // empty lines since the last line of text
};

}  // namespace qy::cli
