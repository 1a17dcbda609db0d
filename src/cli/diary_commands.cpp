#include "cli/diary_commands.h"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>
#include <wchar.h>

#include <memory>
#include <optional>
#include <string_view>

#include "cli/calendar_order.h"
#include "cli/diary_reading.h"
#include "cli/entry_replay.h"
#include "cli/line_search.h"
#include "console/cp437.h"
#include "platform/posix_file_system.h"

namespace qy::cli {

namespace {

enum class Format { kText, kMarkdown, kJson };

// What a command has met so far, for its exit status.
struct Tally {
  bool trouble = false;  // something could not be read
  bool matched = false;  // search: a line matched
};

class Command {
 public:
  Command(std::string name, CommandContext& context) : name_(std::move(name)), c_(context) {}

  // A message on standard error, after the output so far, so the two read in order.
  void Complain(const std::string& what) {
    c_.out.Flush();
    std::fprintf(c_.err, "quillory %s: %s\n", name_.c_str(), what.c_str());
    std::fflush(c_.err);
  }
  void Trouble(const std::string& what) {
    tally_.trouble = true;
    Complain(what);
  }
  int UsageError(const std::string& what) {
    std::fprintf(c_.err, "quillory %s: %s; try 'quillory --help'\n", name_.c_str(), what.c_str());
    return 2;
  }
  // A date as the user reads it.
  std::string Shown(std::string_view cp437) const {
    std::string shown;
    c_.charset.Append(shown, cp437);
    return shown;
  }
  // An argument typed in the locale, as Unicode; none when it is not valid there.
  std::optional<std::u32string> Decoded(std::string_view text) const {
    std::u32string decoded;
    if (c_.locale == static_cast<locale_t>(0) || c_.charset.utf8()) {
      for (size_t at = 0; at < text.size();) {
        const std::optional<char32_t> point = NextCodePoint(text, at);
        if (!point) return std::nullopt;
        decoded.push_back(*point);
      }
      return decoded;
    }
    const locale_t previous = uselocale(c_.locale);
    mbstate_t state{};
    bool valid = true;
    for (size_t at = 0; at < text.size() && valid;) {
      wchar_t wide = 0;
      const size_t length = mbrtowc(&wide, text.data() + at, text.size() - at, &state);
      if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
        valid = false;
      } else {
        decoded.push_back(static_cast<char32_t>(wide));
        at += length == 0 ? 1 : length;
      }
    }
    uselocale(previous);
    if (!valid) return std::nullopt;
    return decoded;
  }
  // Unicode as code page 437; none when a character has no code.
  static std::optional<std::string> InCp437(const std::u32string& text) {
    std::string bytes;
    for (char32_t point : text) {
      const std::optional<uint8_t> code = CodeOf(point);
      if (!code) return std::nullopt;
      bytes.push_back(static_cast<char>(*code));
    }
    return bytes;
  }

  // The listed dates, in index order or in calendar order.
  bool ListedDates(bool sorted, const std::function<void(std::string)>& each) {
    std::vector<std::string> all;
    const std::string error = ForEachListedDate(c_.fs, [&](std::string date) {
      if (sorted) {
        all.push_back(std::move(date));
      } else {
        each(std::move(date));
      }
    });
    if (sorted) {
      SortByCalendar(all);
      for (std::string& date : all) each(std::move(date));
    }
    if (!error.empty()) {
      Trouble("qydates.lst: " + error);
      return false;
    }
    return true;
  }

  CommandContext& c() { return c_; }
  Tally& tally() { return tally_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  CommandContext& c_;
  Tally tally_;
};

// getopt_long over a command's own arguments (arguments[0] is the command word).
class Options {
 public:
  explicit Options(const std::vector<std::string>& arguments) : copies_(arguments) {
    for (std::string& copy : copies_) pointers_.push_back(copy.data());
    pointers_.push_back(nullptr);
    optind = 0;
    opterr = 0;
  }
  ~Options() { optind = 0; }
  int Next(const char* letters, const option* longs) {
    return getopt_long(static_cast<int>(copies_.size()), pointers_.data(), letters, longs, nullptr);
  }
  // What the user typed for the option getopt just refused.
  std::string Refused() const {
    const int at = optind - 1;
    std::string_view typed = at >= 1 && at < static_cast<int>(copies_.size()) ? pointers_[at] : "";
    if (typed.starts_with("--")) return std::string(typed.substr(0, typed.find('=')));
    return std::string("-") + static_cast<char>(optopt);
  }
  std::vector<std::string> Rest() const {
    std::vector<std::string> rest;
    for (int at = optind; at < static_cast<int>(copies_.size()); ++at) rest.emplace_back(pointers_[at]);
    return rest;
  }

 private:
  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
};

std::string Problem(int letter, const Options& options) {
  if (letter == ':') return "option '" + options.Refused() + "' needs an argument";
  return "unknown option '" + options.Refused() + "'";
}

// --- dates ---------------------------------------------------------------------------

int Dates(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"sorted", no_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool sorted = false;
  for (int letter; (letter = options.Next(":", kLong)) != -1;) {
    if (letter == 's') {
      sorted = true;
    } else {
      return command.UsageError(Problem(letter, options));
    }
  }
  if (!options.Rest().empty()) return command.UsageError("unexpected argument '" + options.Rest()[0] + "'");
  CommandContext& c = command.c();
  command.ListedDates(sorted, [&](std::string date) {
    c.charset.Append(c.out.buffer(), date);
    c.out.buffer().push_back('\n');
    c.out.Written();
  });
  c.out.Flush();
  return command.tally().trouble ? 1 : 0;
}

// --- export --------------------------------------------------------------------------

// One entry's lines in the chosen format.
class ExportSink : public LineSink {
 public:
  ExportSink(Format format, CommandContext& c) : format_(format), c_(c) {}
  void Line(std::string_view line) override {
    std::string& out = c_.out.buffer();
    if (format_ == Format::kJson) {
      c_.charset.AppendJson(out, line);
      out.append("\\n");
    } else {
      c_.charset.Append(out, line);
      out.push_back('\n');
    }
    c_.out.Written();
  }

 private:
  Format format_;
  CommandContext& c_;
};

class Exporter {
 public:
  Exporter(Command& command, Format format)
      : command_(command), c_(command.c()), format_(format), files_(c_.fs) {}

  void Begin() {
    if (format_ == Format::kJson) c_.out.Write("[");
  }
  void End() {
    if (format_ == Format::kJson) c_.out.Write(count_ == 0 ? "]\n" : "\n]\n");
    c_.out.Flush();
  }

  // `named`: the user asked for it by name (rather than the index listing it).
  void Entry(const std::string& date, bool named) {
    if (date.empty() && !named) return;  // an empty line of the index names no entry
    EntryFiles::Outcome outcome;
    // Open first, so that an entry that cannot be read leaves no heading behind.
    if (!files_.Open(date, outcome)) {
      if (outcome.missing && named) {
        command_.Trouble(command_.Shown(date) + ": no entry for that date");
      } else if (outcome.missing) {
        command_.Trouble(command_.Shown(date) + ": listed, but it has no entry file");
      } else {
        command_.Trouble(command_.Shown(date) + ": " + outcome.error);
      }
      return;
    }
    std::string& out = c_.out.buffer();
    switch (format_) {
      case Format::kText:
        if (count_ > 0) out.push_back('\n');
        c_.charset.Append(out, date);
        out.append("\n\n");
        break;
      case Format::kMarkdown:
        if (count_ > 0) out.push_back('\n');
        out.append("## ");
        c_.charset.Append(out, date);
        out.append("\n\n");
        break;
      case Format::kJson:
        out.append(count_ > 0 ? ",\n" : "\n");
        out.append("  {\"date\": \"");
        c_.charset.AppendJson(out, date);
        out.append("\", \"text\": \"");
        break;
    }
    ++count_;
    ExportSink sink(format_, c_);
    files_.Replay(sink, outcome);
    if (format_ == Format::kJson) {
      c_.out.buffer().append("\", \"size\": " + std::to_string(outcome.size) + "}");
    }
    c_.out.Written();
    if (!outcome.error.empty()) command_.Trouble(command_.Shown(date) + ": " + outcome.error);
  }

 private:
  Command& command_;
  CommandContext& c_;
  Format format_;
  EntryFiles files_;
  int count_ = 0;
};

int Export(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"format", required_argument, nullptr, 'f'},
                                 {"sorted", no_argument, nullptr, 's'},
                                 {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool sorted = false;
  Format format = Format::kText;
  for (int letter; (letter = options.Next(":", kLong)) != -1;) {
    if (letter == 's') {
      sorted = true;
    } else if (letter == 'f') {
      const std::string_view name = optarg;
      if (name == "text") {
        format = Format::kText;
      } else if (name == "markdown") {
        format = Format::kMarkdown;
      } else if (name == "json") {
        format = Format::kJson;
      } else {
        return command.UsageError("unknown format '" + std::string(name) +
                                  "' (text, markdown or json)");
      }
    } else {
      return command.UsageError(Problem(letter, options));
    }
  }
  std::vector<std::string> named;
  for (const std::string& argument : options.Rest()) {
    const std::optional<std::u32string> decoded = command.Decoded(argument);
    const std::optional<std::string> date = decoded ? Command::InCp437(*decoded) : std::nullopt;
    if (!date) {
      command.Trouble("'" + argument + "': no entry for that date");
      continue;
    }
    named.push_back(*date);
  }
  Exporter exporter(command, format);
  exporter.Begin();
  if (options.Rest().empty()) {
    command.ListedDates(sorted, [&](const std::string& date) { exporter.Entry(date, false); });
  } else {
    if (sorted) SortByCalendar(named);
    for (const std::string& date : named) exporter.Entry(date, true);
  }
  exporter.End();
  return command.tally().trouble ? 1 : 0;
}

// --- search --------------------------------------------------------------------------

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
    size_t counted = 0;           // the offset up to which the line ends are counted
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

int Search(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"ignore-case", no_argument, nullptr, 'i'},
                                 {"extended-regexp", no_argument, nullptr, 'E'},
                                 {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool ignore_case = false;
  bool extended = false;
  for (int letter; (letter = options.Next(":iE", kLong)) != -1;) {
    if (letter == 'i') {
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
    const std::optional<std::string> bytes = Command::InCp437(*pattern);
    matcher = PlainMatcher(bytes.value_or(""), ignore_case, bytes.has_value());
  }

  CommandContext& c = command.c();
  EntryFiles files(c.fs);
  std::string batch;
  command.ListedDates(false, [&](const std::string& date) {
    if (date.empty()) return;
    EntryFiles::Outcome outcome;
    if (files.Open(date, outcome)) {
      SearchSink sink(date, *matcher, c, command.tally(), batch);
      files.Replay(sink, outcome);
      sink.Finish();
    }
    if (outcome.missing) {
      command.Trouble(command.Shown(date) + ": listed, but it has no entry file");
    } else if (!outcome.error.empty()) {
      command.Trouble(command.Shown(date) + ": " + outcome.error);
    }
  });
  c.out.Flush();
  if (command.tally().trouble) return 2;
  return command.tally().matched ? 0 : 1;
}

struct Known {
  const char* word;
  int (*run)(Command&, const std::vector<std::string>&);
  int failed;  // the status when the output cannot be written
};

constexpr Known kCommands[] = {{"dates", Dates, 1}, {"export", Export, 1}, {"search", Search, 2}};

}  // namespace

int RunDiaryCommand(const std::vector<std::string>& arguments, CommandContext& context) {
  for (const Known& known : kCommands) {
    if (arguments.empty() || arguments[0] != known.word) continue;
    Command command(known.word, context);
    try {
      return known.run(command, arguments);
    } catch (const OutputClosed&) {
      // The reader has all it wanted: no message, and the status of what was done.
      if (known.failed == 2) return command.tally().trouble ? 2 : 0;
      return command.tally().trouble ? 1 : 0;
    } catch (const OutputFailed& failure) {
      std::fprintf(context.err, "quillory %s: write error: %s\n", known.word, failure.what());
      return known.failed;
    }
  }
  std::fprintf(context.err, "quillory: unknown command; try 'quillory --help'\n");
  return 2;
}

int RunDiaryCommand(const std::vector<std::string>& arguments) {
  // A closed pipe is an error on the write (EPIPE), which ends the command quietly.
  signal(SIGPIPE, SIG_IGN);
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  const Charset charset(locale);
  PosixFileSystem fs;
  Output out(STDOUT_FILENO);
  CommandContext context{fs, out, stderr, charset, locale};
  const int status = RunDiaryCommand(arguments, context);
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  return status;
}

}  // namespace qy::cli
