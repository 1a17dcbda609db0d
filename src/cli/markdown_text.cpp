#include "cli/markdown_text.h"

#include <string>

namespace qy::cli {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Alnum(char c) { return Digit(c) || Letter(c); }
bool Punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Whether `line` holds only `mark` and spaces.
bool OnlyMarks(std::string_view line, char mark) {
  return line.find_first_not_of(std::string{mark, ' '}) == kNone;
}

// The one character that makes a line that starts with no space a block other than a
// paragraph (a heading, a quote, a list item, a rule, a fence, an underline), where
// the rules within the line leave it as it is; kNone if there is none.
size_t BlockMark(std::string_view line) {
  const char first = line[0];
  const size_t after_run = line.find_first_not_of(first);
  const char next = line.size() > 1 ? line[1] : ' ';
  switch (first) {
    case '>':
      return 0;
    case '#':
      return after_run == kNone || line[after_run] == ' ' ? 0 : kNone;
    case '-':
    case '+':
      return next == ' ' || (first == '-' && OnlyMarks(line, '-')) ? 0 : kNone;
    case '=':
      return OnlyMarks(line, '=') ? 0 : kNone;
    case '~':
      return line.starts_with("~~~") ? 0 : kNone;
    default:
      break;
  }
  if (!Digit(first)) return kNone;
  const size_t mark = line.find_first_not_of("0123456789");
  if (mark == kNone || (line[mark] != '.' && line[mark] != ')')) return kNone;
  return mark + 1 == line.size() || line[mark + 1] == ' ' ? mark : kNone;
}

// `heading`: the line is an ATX heading's text, where a '#' at the end would close it.
void AppendEscaped(std::string& out, std::string_view line, bool heading) {
  const size_t begin = line.find_first_not_of(' ');
  if (begin == kNone) {
    for (size_t i = 0; i < line.size(); ++i) out.append("&nbsp;");
    return;
  }
  const size_t end = line.find_last_not_of(' ') + 1;
  for (size_t i = 0; i < begin; ++i) out.append("&nbsp;");
  const size_t block_mark = begin == 0 ? BlockMark(line) : kNone;
  for (size_t i = begin; i < end; ++i) {
    const char c = line[i];
    // Neighbours within the line's text; 0 at its ends, where a space became "&nbsp;"
    // or a line ending follows.
    const char next = i + 1 < end ? line[i + 1] : '\0';
    bool escape = false;
    switch (c) {
      case '`':
      case '[':
        escape = true;
        break;
      case '*':
      case '_': {
        // Emphasis looks at the run of marks as a whole: between two spaces it neither
        // opens nor closes, nor does a '_' within a word.
        size_t run_end = i;
        while (run_end < end && line[run_end] == c) ++run_end;
        const char before = i > begin ? line[i - 1] : '\0';
        const char after = run_end < end ? line[run_end] : '\0';
        const bool inert =
            (before == ' ' && after == ' ') || (c == '_' && Alnum(before) && Alnum(after));
        for (; i < run_end; ++i) {
          if (!inert) out.push_back('\\');
          out.push_back(c);
        }
        --i;
        continue;
      }
      case '\\':
        escape = next == '\0' || Punctuation(next);
        break;
      case '<':
        escape = Letter(next) || next == '/' || next == '!' || next == '?';
        break;
      case '&':
        escape = Alnum(next) || next == '#';
        break;
      default:
        escape = i == block_mark || (heading && c == '#' && i + 1 == end);
        break;
    }
    if (escape) out.push_back('\\');
    out.push_back(c);
  }
  for (size_t i = end; i < line.size(); ++i) out.append("&nbsp;");
}

}  // namespace

void AppendMarkdownLine(std::string& out, std::string_view line) {
  AppendEscaped(out, line, false);
}

void AppendMarkdownHeading(std::string& out, std::string_view text) {
  out.append("## ");
  AppendEscaped(out, text, true);
  out.push_back('\n');
}

void MarkdownLines::Line(std::string& out, std::string_view line,
                         const std::function<void()>& written) {
  if (line.empty()) {
    ++empty_lines_;
    return;
  }
  if (open_ && empty_lines_ == 0) {
    out.append("\\\n");
  } else if (open_) {
    out.append("\n\n");
    --empty_lines_;
  }
  for (int64_t appended = 1; empty_lines_ > 0; --empty_lines_, ++appended) {
    out.append("\\\n");
    if (written && appended % kLinesAtOnce == 0) written();
  }
  AppendMarkdownLine(out, line);
  open_ = true;
}

void MarkdownLines::End(std::string& out) {
  if (open_) out.push_back('\n');
  open_ = false;
  empty_lines_ = 0;
}

}  // namespace qy::cli
