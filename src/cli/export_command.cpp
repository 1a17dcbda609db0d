// export: the entries' text as the writer showed it, as text, Markdown or JSON.
#include <memory>
#include <optional>
#include <string_view>

#include "cli/calendar_order.h"
#include "cli/command_kit.h"
#include "cli/commands.h"
#include "cli/markdown_text.h"

namespace qy::cli {

namespace {

// Turns diary entries into one stream of plain text, Markdown or a JSON array. ExportCommand
// settles the options and the dates before it writes, then calls Begin, Entry for each date and
// End on one Exporter. Entry passes the Exporter itself to Command::ReadEntry as the reader:
// Opened writes what stands before the entry's lines and returns the sink for them, and Replayed
// closes what Opened left open. The count of opened entries decides the separators. The parts
// append to the same output buffer, so the order of the calls is the order of the text.
enum class Format { kText, kMarkdown, kJson };

// Bytes as base64 (RFC 4648, with padding), appended to `out` as they come.
class Base64 {
 public:
  explicit Base64(std::string& out) : out_(out) {}
  // Up to two bytes stay in group_ between calls, so the digits do not depend on how the input is
  // cut into blocks.
  void Add(std::string_view bytes) {
    for (const char byte : bytes) {
      group_[size_++] = static_cast<unsigned char>(byte);
      if (size_ == 3) Emit();
    }
  }
  // Needed once after the last Add: a group of one or two bytes is still held then. Without input
  // it appends nothing.
  void Finish() {
    if (size_ > 0) Emit();
  }

 private:
  void Emit() {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The size tests keep bytes left over from the group before out of a short last group. For the
    // single byte 77, bits is 77 << 16, its first two digits are numbers 19 and 16, and the result
    // is "TQ==".
    const unsigned bits =
        group_[0] << 16 | (size_ > 1 ? group_[1] << 8 : 0) | (size_ > 2 ? group_[2] : 0);
    out_.push_back(kDigits[bits >> 18 & 63]);
    out_.push_back(kDigits[bits >> 12 & 63]);
    out_.push_back(size_ > 1 ? kDigits[bits >> 6 & 63] : '=');
    out_.push_back(size_ > 2 ? kDigits[bits & 63] : '=');
    size_ = 0;
  }
  std::string& out_;
  unsigned char group_[3] = {};
  size_t size_ = 0;
};

// One entry's lines in the chosen format. Markdown is escaped in the output's character
// set, where the ASCII stand-ins for glyphs are.
class ExportSink : public LineSink {
 public:
  ExportSink(Format format, CommandContext& c) : format_(format), c_(c) {}
  void Line(std::string_view line) override {
    std::string& out = c_.out.buffer();
    if (format_ == Format::kJson) {
      c_.charset.AppendJson(out, line);
      // A backslash and an n, not a line end: the whole entry is one JSON string, which may not
      // hold a raw line end.
      out.append("\\n");
    } else if (format_ == Format::kMarkdown) {
      shown_.clear();
      c_.charset.Append(shown_, line);
      markdown_.Line(out, shown_, [this] { c_.out.Written(); });
    } else {
      c_.charset.Append(out, line);
      out.push_back('\n');
    }
    c_.out.Written();
  }
  // After the entry's last line.
  void Finish() {
    if (format_ == Format::kMarkdown) markdown_.End(c_.out.buffer());
  }

 private:
  Format format_;
  CommandContext& c_;
  std::string shown_;
  MarkdownLines markdown_;
};

class Exporter : public EntryReader {
 public:
  Exporter(Command& command, Format format)
      : command_(command), c_(command.c()), format_(format), files_(c_.fs, c_.data_key) {}

  void Begin() {
    if (format_ == Format::kJson) c_.out.Write("[");
  }
  void End() {
    // Begin leaves the line open after "[", so a run with no entries gives "[]", while otherwise
    // the bracket goes on a line of its own.
    if (format_ == Format::kJson) c_.out.Write(count_ == 0 ? "]\n" : "\n]\n");
    c_.out.Flush();
  }

  // `named`: the user asked for it by name (rather than the index listing it).
  void Entry(const std::string& date, bool named) {
    command_.ReadEntry(files_, date, named, *this);
  }

  LineSink& Opened(const std::string& date) override {
    std::string& out = c_.out.buffer();
    switch (format_) {
      case Format::kText:
        if (count_ > 0) out.push_back('\n');
        c_.charset.Append(out, date);
        out.append("\n\n");
        break;
      case Format::kMarkdown: {
        if (count_ > 0) out.push_back('\n');
        std::string shown;
        c_.charset.Append(shown, date);
        AppendMarkdownHeading(out, shown);
        out.push_back('\n');
        break;
      }
      case Format::kJson:
        // The comma goes before an entry, not after it, because nothing here tells whether another
        // will follow.
        out.append(count_ > 0 ? ",\n" : "\n");
        out.append("  {\"date\": \"");
        c_.charset.AppendJson(out, date);
        out.append("\", \"iso_date\": ");
        if (const std::optional<int> day = CalendarDay(date)) {
          char iso[16];
          // The day is one number, year first: 19991231 gives 1999, 12 and 31. With its quotes and
          // the closing zero the text takes 13 of the 16 bytes.
          std::snprintf(iso, sizeof iso, "\"%04d-%02d-%02d\"", *day / 10000 % 10000,
                        *day / 100 % 100, *day % 100);
          out.append(iso);
        } else {
          out.append("null");
        }
        // The stored bytes, exactly, for a restore: read once before the replay, so
        // that an entry of any size goes out without being held.
        out.append(", \"bytes\": \"");
        {
          Base64 encoder(out);
          files_.ReadStored([&](std::string_view block) {
            encoder.Add(block);
            c_.out.Written();
          });
          encoder.Finish();
        }
        out.append("\", \"text\": \"");
        break;
    }
    ++count_;
    // A new sink for each entry, so no Markdown state passes from one to the next. The reference
    // returned holds only until the next Opened.
    return sink_.emplace(format_, c_);
  }

  void Replayed(const EntryFiles::Outcome& outcome) override {
    sink_->Finish();
    if (format_ == Format::kJson) {
      c_.out.buffer().append("\", \"size\": " + std::to_string(outcome.size) + "}");
    }
    c_.out.Written();
  }

 private:
  Command& command_;
  CommandContext& c_;
  Format format_;
  // Must stay declared below c_: members are initialised in this order, and files_ is built from
  // c_.
  EntryFiles files_;
  std::optional<ExportSink> sink_;
  int count_ = 0;
};

}  // namespace

int ExportCommand(Command& command, const std::vector<std::string>& arguments) {
  static const option kLong[] = {{"format", required_argument, nullptr, 'f'},
                                 {"sorted", no_argument, nullptr, 's'},
                                 kSinceOption,
                                 kUntilOption,
                                 {nullptr, 0, nullptr, 0}};
  Options options(arguments);
  bool sorted = false;
  Format format = Format::kText;
  for (int letter, status; (letter = options.Next(":", kLong)) != -1;) {
    // status has a value to look at only when the option was taken as a range option; one that is
    // not 0 ends the command with it.
    if (command.TakeRangeOption(letter, status)) {
      if (status != 0) return status;
    } else if (letter == 's') {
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
    std::string problem;
    const std::optional<std::string> date =
        command.Decoded(argument) ? command.DateArgument(argument, problem) : std::nullopt;
    // A name that fails is reported and skipped, and the others are still exported. When Decoded
    // fails, DateArgument does not run and problem stays empty, which picks the message about the
    // character set.
    if (!date) {
      command.Trouble(problem.empty()
                          ? "'" + argument + "': not valid text in the locale's character set"
                          : problem);
      continue;
    }
    // A valid date outside the range is left out without a message.
    if (command.range().Holds(*date)) named.push_back(*date);
  }
  Exporter exporter(command, format);
  exporter.Begin();
  // Asks for the arguments given, not for the dates kept in named: if all of them were bad or out
  // of range, nothing is exported, rather than the whole diary.
  if (options.Rest().empty()) {
    command.ListedDates(sorted, [&](const std::string& date) { exporter.Entry(date, false); });
  } else {
    if (sorted) SortByCalendar(named);
    for (const std::string& date : named) exporter.Entry(date, true);
  }
  exporter.End();
  return command.tally().trouble ? 1 : 0;
}

}  // namespace qy::cli
