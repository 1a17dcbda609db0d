// search: the lines of the entries that match a pattern, as DATE:LINE:text.
#include <memory>
#include <optional>
#include <string_view>

#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/entries_ahead.h"
#include "cli/line_search.h"
#include "cli/match_spans.h"
#include "cli/replay_in_pieces.h"
#include "console/utf8.h"

namespace qy::cli {

namespace {

// What search prints: the matching lines (DATE:LINE:text), each entry's count of them
// (-c, DATE:COUNT), or the dates that have one (-l).
enum class Report { kLines, kCounts, kDates };

// How the output is marked in colour, as grep marks its own (its default colours): the
// date magenta, the line number green, the separators cyan, each match bold red.
struct Colours {
  bool on = false;
};
constexpr std::string_view kDateColour = "\x1b[35m\x1b[K";
constexpr std::string_view kNumberColour = "\x1b[32m\x1b[K";
constexpr std::string_view kSeparatorColour = "\x1b[36m\x1b[K";
constexpr std::string_view kMatchColour = "\x1b[01;31m\x1b[K";
constexpr std::string_view kColourEnd = "\x1b[m\x1b[K";

struct SearchWay {
  Report report = Report::kLines;
  Colours colours;
};

// The patterns as the options gave them.
struct Patterns {
  std::vector<std::string> utf8;
  std::u32string last;  // the last one, decoded (a plain one is matched in code page 437)
  bool extended = false;
  bool ignore_case = false;
  bool words = false;
};

// What a thread matches with: the spans (for colour, -w and several -e) and the line
// matcher; each keeps state of its own while it looks.
struct Matching {
  explicit Matching(const Patterns& p) : spans(p.utf8, p.extended, p.ignore_case, p.words) {
    if (!spans.ok()) {
      error = spans.error();
    } else if (p.utf8.size() > 1 || p.words) {
      matcher = std::make_unique<SpanMatcher>(spans);
    } else if (p.extended) {
      matcher = RegexMatcher(p.utf8[0], p.ignore_case, error);
    } else {
      matcher = PlainMatcher(p.last, p.ignore_case);
    }
  }
  MatchSpans spans;
  std::unique_ptr<LineMatcher> matcher;
  std::string error;  // why a pattern does not compile (no matcher then)
};

// The lines of `text` (lines joined by 10s, the first of them numbered `first`) that
// `matcher` matches, each to `found(number, line)`, which answers whether to go on.
template <typename Found>
void ScanBatch(LineMatcher& matcher, std::string_view text, int64_t first, Found&& found) {
  size_t from = 0;
  size_t counted = 0;      // the offset up to which the line ends are counted
  int64_t number = first;  // the number of the line that begins at `counted`
  // Every line ends in a 10, so a match at the very end (an empty pattern's) is none.
  for (size_t hit; (hit = matcher.Find(text, from)) < text.size();) {
    const size_t start = hit == 0 ? 0 : text.rfind('\n', hit - 1) + 1;
    for (size_t at = counted; (at = text.find('\n', at)) < start; ++at) ++number;
    counted = start;
    const size_t end = text.find('\n', hit);
    if (!found(number, text.substr(start, end - start))) return;
    from = end + 1;
  }
}

constexpr size_t kBatch = 16 * 1024;  // the lines looked at together

// A thread's part of an entry replayed in pieces: the matching lines of a piece, with
// their numbers in it.
class PieceMatches : public PieceSink {
 public:
  explicit PieceMatches(const Patterns& patterns)
      : matching_(patterns), batched_(matching_.matcher->FindsInLines()) {
    batch_.reserve(kBatch + 512);
  }
  void Begin() override {
    lines_ = 0;
    batch_lines_ = 0;
    batch_.clear();
    found_.clear();
  }
  void End() override {
    if (batched_) Scan();
  }
  int64_t Lines() const override { return lines_; }
  void Line(std::string_view line) override {
    ++lines_;
    if (!batched_) {
      if (matching_.matcher->Matches(line)) found_.emplace_back(lines_, line);
      return;
    }
    batch_.append(line);
    batch_.push_back('\n');
    ++batch_lines_;
    if (batch_.size() >= kBatch) Scan();
  }
  // Lines given together are looked at where they are, not copied into the batch.
  void Lines(std::string_view joined, int64_t count) override {
    if (!batched_) return LineSink::Lines(joined, count);
    Scan();
    ScanBatch(*matching_.matcher, joined, lines_ + 1, [&](int64_t number, std::string_view line) {
      found_.emplace_back(number, line);
      return true;
    });
    lines_ += count;
  }
  // The piece's matching lines: the number of each in the piece (from 1), its text.
  const std::vector<std::pair<int64_t, std::string>>& found() const { return found_; }

 private:
  void Scan() {
    ScanBatch(*matching_.matcher, batch_, lines_ - batch_lines_ + 1,
              [&](int64_t number, std::string_view line) {
                found_.emplace_back(number, line);
                return true;
              });
    batch_.clear();
    batch_lines_ = 0;
  }

  Matching matching_;
  bool batched_;
  int64_t lines_ = 0;
  std::string batch_;
  int64_t batch_lines_ = 0;
  std::vector<std::pair<int64_t, std::string>> found_;
};

// Numbers the lines of one entry and prints those that match. A plain pattern is
// looked for in many lines at once, which costs about as much as the bytes themselves;
// only the lines of a match are then found.
class SearchSink : public LineSink {
 public:
  // `batch` is the room for the lines looked at together, kept from entry to entry.
  SearchSink(const std::string& date, Matching& matching, const Charset& charset,
             EntryOutput& output, std::string& batch, const SearchWay& way)
      : matcher_(*matching.matcher),
        spans_(matching.spans),
        charset_(charset),
        output_(output),
        batched_(matcher_.FindsInLines()),
        batch_(batch),
        way_(way) {
    batch_.clear();
    batch_.reserve(kBatch + 512);  // a line more never makes it grow
    if (way_.colours.on) prefix_.append(kDateColour);
    charset_.Append(prefix_, date);
    if (way_.colours.on) {
      prefix_.append(kColourEnd);
      prefix_.append(kSeparatorColour);
      prefix_.push_back(':');
      prefix_.append(kColourEnd);
    } else {
      prefix_.push_back(':');
    }
  }
  void Line(std::string_view line) override {
    if (done_) return;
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
  void Lines(std::string_view joined, int64_t count) override {
    if (done_) return;
    if (!batched_) return LineSink::Lines(joined, count);
    Scan();
    if (!done_) {
      ScanBatch(matcher_, joined, number_ + 1, [&](int64_t number, std::string_view line) {
        Print(number, line);
        return !done_;
      });
    }
    number_ += count;
  }
  // The lines of a piece of the entry (replayed in pieces), after `empty_before` empty
  // lines that are in no piece.
  void TakePiece(const PieceMatches& piece, int64_t empty_before) {
    if (empty_before > 0 && !done_ && matcher_.Matches("")) {
      for (int64_t i = 1; i <= empty_before && !done_; ++i) Print(number_ + i, "");
    }
    number_ += empty_before;
    for (const auto& [number, line] : piece.found()) {
      if (done_) break;
      Print(number_ + number, line);
    }
    number_ += piece.Lines();
  }
  // -l: the date is out.
  bool done() const { return done_; }
  // The entry's last lines.
  void Finish() {
    if (batched_ && !done_) Scan();
    if (way_.report == Report::kCounts) {
      std::string& out = output_.buffer();
      out.append(prefix_);
      out.append(std::to_string(count_));
      out.push_back('\n');
      output_.Written();
    }
  }

 private:
  void Scan() {
    if (!done_) {
      ScanBatch(matcher_, batch_, number_ + 1, [&](int64_t number, std::string_view line) {
        Print(number, line);
        return !done_;
      });
    }
    number_ += batch_lines_;
    batch_.clear();
    batch_lines_ = 0;
  }
  void Print(int64_t number, std::string_view line) {
    output_.matched = true;
    ++count_;
    std::string& out = output_.buffer();
    if (way_.report == Report::kCounts) return;
    if (way_.report == Report::kDates) {
      // The date alone, once: the prefix without its separator.
      out.append(prefix_, 0, prefix_.rfind(way_.colours.on ? kSeparatorColour : ":"));
      out.push_back('\n');
      output_.Written();
      done_ = true;
      return;
    }
    out.append(prefix_);
    if (way_.colours.on) {
      out.append(kNumberColour);
      out.append(std::to_string(number));
      out.append(kColourEnd);
      out.append(kSeparatorColour);
      out.push_back(':');
      out.append(kColourEnd);
      AppendMarked(out, line);
    } else {
      out.append(std::to_string(number));
      out.push_back(':');
      charset_.Append(out, line);
    }
    out.push_back('\n');
    output_.Written();
  }
  // The line with each match in the match colour.
  void AppendMarked(std::string& out, std::string_view line) {
    size_t shown = 0;
    for (size_t from = 0, start = 0, end = 0;
         from <= line.size() && spans_.Next(line, from, start, end);) {
      if (end > start) {
        charset_.Append(out, line.substr(shown, start - shown));
        out.append(kMatchColour);
        charset_.Append(out, line.substr(start, end - start));
        out.append(kColourEnd);
        shown = end;
      }
      from = end > start ? end : end + 1;
    }
    charset_.Append(out, line.substr(shown));
  }

  LineMatcher& matcher_;
  MatchSpans& spans_;
  const Charset& charset_;
  EntryOutput& output_;
  bool batched_;
  std::string prefix_;
  int64_t number_ = 0;  // the lines before the batch
  std::string& batch_;
  int64_t batch_lines_ = 0;
  const SearchWay& way_;
  int64_t count_ = 0;  // the lines that matched
  bool done_ = false;  // -l: the date is out, the rest is not looked at
};

// One thread's search of whole entries: its own matcher, its batch kept from entry to
// entry.
class Searcher {
 public:
  // `threads`: how many replay an entry of kPiecesFrom bytes or more together (below 2,
  // each entry in one).
  Searcher(const Patterns& patterns, const Charset& charset, const SearchWay& way, int threads)
      : patterns_(patterns), matching_(patterns), charset_(charset), way_(way), threads_(threads) {}
  void operator()(const std::string& date, EntryFiles& files, EntryOutput& output,
                  EntryFiles::Outcome& outcome) {
    SearchSink sink(date, matching_, charset_, output, batch_, way_);
    int64_t size = 0;
    if (threads_ >= 2 && files.StoredSize(size) == 0 && size >= kPiecesFrom) {
      const PieceWork work{[this] { return std::make_unique<PieceMatches>(patterns_); },
                           [&sink](PieceSink& piece, int64_t empty_before) {
                             sink.TakePiece(static_cast<PieceMatches&>(piece), empty_before);
                           },
                           [&sink] { return sink.done(); }};
      ReplayInPieces(files, threads_, work, outcome);
    } else {
      files.Replay(sink, outcome);
    }
    sink.Finish();
  }

 private:
  const Patterns& patterns_;
  Matching matching_;
  const Charset& charset_;
  const SearchWay& way_;
  int threads_;
  std::string batch_;
};

}  // namespace

int SearchCommand(Command& command, const std::vector<std::string>& arguments) {
  constexpr int kColourLetter = 0x102;
  static const option kLong[] = {{"ignore-case", no_argument, nullptr, 'i'},
                                 {"extended-regexp", no_argument, nullptr, 'E'},
                                 {"fixed-strings", no_argument, nullptr, 'F'},
                                 {"word-regexp", no_argument, nullptr, 'w'},
                                 {"count", no_argument, nullptr, 'c'},
                                 {"files-with-matches", no_argument, nullptr, 'l'},
                                 {"regexp", required_argument, nullptr, 'e'},
                                 {"color", optional_argument, nullptr, kColourLetter},
                                 {"colour", optional_argument, nullptr, kColourLetter},
                                 kSinceOption,
                                 kUntilOption,
                                 {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool ignore_case = false;
  bool extended = false;
  bool words = false;
  SearchWay way;
  enum class When { kAuto, kAlways, kNever } colour = When::kAuto;
  std::vector<std::string> typed;  // the patterns, as typed
  for (int letter, status; (letter = options.Next(":iEFwcle:", kLong)) != -1;) {
    if (command.TakeRangeOption(letter, status)) {
      if (status != 0) return status;
    } else if (letter == 'i') {
      ignore_case = true;
    } else if (letter == 'E' || letter == 'F') {
      extended = letter == 'E';  // the last one given counts
    } else if (letter == 'w') {
      words = true;
    } else if (letter == 'c') {
      if (way.report != Report::kDates) way.report = Report::kCounts;
    } else if (letter == 'l') {
      way.report = Report::kDates;
    } else if (letter == 'e') {
      typed.emplace_back(optarg);
    } else if (letter == kColourLetter) {
      const std::string_view when = optarg != nullptr ? optarg : "auto";
      if (when == "auto") {
        colour = When::kAuto;
      } else if (when == "always") {
        colour = When::kAlways;
      } else if (when == "never") {
        colour = When::kNever;
      } else {
        return command.UsageError("--color takes auto, always or never, not '" + std::string(when) +
                                  "'");
      }
    } else {
      return command.UsageError(Problem(letter, options));
    }
  }
  std::vector<std::string> rest = options.Rest();
  if (typed.empty()) {
    if (rest.empty()) return command.UsageError("a PATTERN is needed");
    typed.push_back(rest[0]);
    rest.erase(rest.begin());
  }
  if (!rest.empty()) return command.UsageError("unexpected argument '" + rest[0] + "'");
  Patterns patterns;
  patterns.extended = extended;
  patterns.ignore_case = ignore_case;
  patterns.words = words;
  for (const std::string& one : typed) {
    std::optional<std::u32string> pattern = command.Decoded(one);
    if (!pattern) {
      command.Complain("the pattern is not valid text in the locale's character set");
      return 2;
    }
    std::string utf8;
    for (char32_t point : *pattern) AppendUtf8(utf8, point);
    patterns.utf8.push_back(std::move(utf8));
    patterns.last = std::move(*pattern);
  }
  CommandContext& c = command.c();
  way.colours.on = colour == When::kAlways || (colour == When::kAuto && c.colour);
  // Several patterns, or whole words, are matched through their spans; one pattern
  // alone by the faster matchers.
  if (const Matching tried(patterns); !tried.matcher) {
    command.Complain("invalid pattern: " + tried.error);
    return 2;
  }

  const int threads = EntriesAhead::Threads(c);
  EntriesAhead ahead(command, threads, [&]() -> EntriesAhead::Work {
    auto searcher = std::make_shared<Searcher>(patterns, c.charset, way, threads);
    return [searcher](const std::string& date, EntryFiles& files, EntryOutput& output,
                      EntryFiles::Outcome& outcome) { (*searcher)(date, files, output, outcome); };
  });
  command.ListedDates(false, [&](const std::string& date) { ahead.Add(date); });
  ahead.Finish();
  c.out.Flush();
  if (command.tally().trouble) return 2;
  return command.tally().matched ? 0 : 1;
}

}  // namespace qy::cli
