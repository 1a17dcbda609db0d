// search: the lines of the entries that match a pattern, as DATE:LINE:text.
#include <memory>
#include <optional>
#include <string_view>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/line_search.h"
#include "console/utf8.h"

namespace qy::cli {

namespace {

// Numbers the lines of one entry and prints those that match. A plain pattern is
// looked for in many lines at once, which costs about as much as the bytes themselves;
// only the lines of a match are then found.
class SearchSink : public LineSink {
 public:
  // `batch` is the room for the lines looked at together, kept from entry to entry.
  SearchSink(const std::string& date, LineMatcher& matcher, CommandContext& c, Tally& tally,
             std::string& batch)
      : matcher_(matcher), c_(c), tally_(tally), batched_(matcher.FindsInLines()), batch_(batch) {
    batch_.clear();
    batch_.reserve(kBatch + 512);  // a line more never makes it grow
    c_.charset.Append(prefix_, date);
    prefix_.push_back(':');
  }
  void Line(std::string_view line) override {
    if (!batched_) {
      ++number_;
      if (matcher_.Matches(line)) Print(number_, line);
      return;
    }
    batch_.append(line);
    batch_.push_back('\n');
    ++batch_lines_;
    if (batch_.size() >= kBatch) Scan();
  }
  // The entry's last lines.
  void Finish() {
    if (batched_) Scan();
  }

 private:
  static constexpr size_t kBatch = 16 * 1024;

  void Scan() {
    const std::string_view text = batch_;
    size_t from = 0;
    size_t counted = 0;            // the offset up to which the line ends are counted
    int64_t number = number_ + 1;  // the number of the line that begins at `counted`
    // Every line ends in a 10, so a match at the very end (an empty pattern's) is none.
    for (size_t hit; (hit = matcher_.Find(text, from)) < text.size();) {
      const size_t start = hit == 0 ? 0 : text.rfind('\n', hit - 1) + 1;
      for (size_t at = counted; (at = text.find('\n', at)) < start; ++at) ++number;
      counted = start;
      const size_t end = text.find('\n', hit);
      Print(number, text.substr(start, end - start));
      from = end + 1;
    }
    number_ += batch_lines_;
    batch_.clear();
    batch_lines_ = 0;
  }
  void Print(int64_t number, std::string_view line) {
    tally_.matched = true;
    std::string& out = c_.out.buffer();
    out.append(prefix_);
    out.append(std::to_string(number));
    out.push_back(':');
    c_.charset.Append(out, line);
    out.push_back('\n');
    c_.out.Written();
  }

  LineMatcher& matcher_;
  CommandContext& c_;
  Tally& tally_;
  bool batched_;
  std::string prefix_;
  int64_t number_ = 0;  // the lines before the batch
  std::string& batch_;
  int64_t batch_lines_ = 0;
};

// Each listed entry through its own SearchSink; `batch_` is kept from entry to entry.
class Searcher : public EntryReader {
 public:
  Searcher(LineMatcher& matcher, Command& command) : matcher_(matcher), command_(command) {}
  LineSink& Opened(const std::string& date) override {
    return sink_.emplace(date, matcher_, command_.c(), command_.tally(), batch_);
  }
  void Replayed(const EntryFiles::Outcome&) override { sink_->Finish(); }

 private:
  LineMatcher& matcher_;
  Command& command_;
  std::string batch_;
  std::optional<SearchSink> sink_;
};

}  // namespace

int SearchCommand(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"ignore-case", no_argument, nullptr, 'i'},
                                 {"extended-regexp", no_argument, nullptr, 'E'},
                                 kSinceOption,
                                 kUntilOption,
                                 {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool ignore_case = false;
  bool extended = false;
  for (int letter, status; (letter = options.Next(":iE", kLong)) != -1;) {
    if (command.TakeRangeOption(letter, status)) {
      if (status != 0) return status;
    } else if (letter == 'i') {
      ignore_case = true;
    } else if (letter == 'E') {
      extended = true;
    } else {
      return command.UsageError(Problem(letter, options));
    }
  }
  const std::vector<std::string> rest = options.Rest();
  if (rest.empty()) return command.UsageError("a PATTERN is needed");
  if (rest.size() > 1) return command.UsageError("unexpected argument '" + rest[1] + "'");
  const std::optional<std::u32string> pattern = command.Decoded(rest[0]);
  if (!pattern) {
    command.Complain("the pattern is not valid text in the locale's character set");
    return 2;
  }
  std::unique_ptr<LineMatcher> matcher;
  if (extended) {
    std::string utf8;
    for (char32_t point : *pattern) AppendUtf8(utf8, point);
    std::string error;
    matcher = RegexMatcher(utf8, ignore_case, error);
    if (!matcher) {
      command.Complain("invalid pattern: " + error);
      return 2;
    }
  } else {
    matcher = PlainMatcher(*pattern, ignore_case);
  }

  CommandContext& c = command.c();
  EntryFiles files(c.fs, c.data_key);
  Searcher searcher(*matcher, command);
  command.ListedDates(
      false, [&](const std::string& date) { command.ReadEntry(files, date, false, searcher); });
  c.out.Flush();
  if (command.tally().trouble) return 2;
  return command.tally().matched ? 0 : 1;
}

}  // namespace qy::cli
