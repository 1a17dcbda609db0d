/*
 * Carries out what the commands have in common: reading dates and options, walking the index,
 * replaying entries and reporting problems. A date from the command line goes through DateArgument
 * into the diary's form, and TakeRangeOption turns it into a bound of range_, which ListedDates
 * then applies to the index. ReadEntry drives an EntryReader over one entry and passes the outcome
 * to Tell. Trouble marks tally_ for the exit status, while Complain only prints. Options works on
 * getopt's global state, so one parse must end before another starts.
 */
#include "cli/command_kit.h"

#include <wchar.h>

#include "cli/calendar_order.h"
#include "console/cp437.h"
#include "console/utf8.h"

namespace qy::cli {

void Command::Complain(const std::string& what) {
  // Runs before the flush, so that output the hook releases into c_.out is flushed ahead of the
  // message too.
  if (before_complaint_) before_complaint_();
  c_.out.Flush();
  std::fprintf(c_.err, "quillory %s: %s\n", name_.c_str(),
               SafeText(what, c_.locale, c_.charset).c_str());
  std::fflush(c_.err);
}

void Command::Trouble(const std::string& what) {
  tally_.trouble = true;
  Complain(what);
}

int Command::UsageError(const std::string& what) {
  std::fprintf(c_.err, "quillory %s: %s; try 'quillory --help'\n", name_.c_str(),
               SafeText(what, c_.locale, c_.charset).c_str());
  // The status goes back to the caller to return; tally_ is not touched.
  return 2;
}

std::string Command::Shown(std::string_view cp437) const {
  std::string shown;
  c_.charset.Append(shown, cp437);
  return shown;
}

std::optional<std::u32string> Command::Decoded(std::string_view text) const {
  std::u32string decoded;
  const locale_t locale = c_.charset.utf8() ? static_cast<locale_t>(0) : c_.locale;
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = NextCharacter(text, at, locale, code);
    // A length of 0 means no valid character here, and stopping is also what keeps the loop from
    // standing still on the same byte.
    if (length == 0) return std::nullopt;
    decoded.push_back(code);
    at += length;
  }
  return decoded;
}

namespace {

// 'TEXT' WHAT. Put together by hand: the same by operator+ makes GCC 12 at -O3 warn of
// an overlap that cannot happen (-Wrestrict).
std::string Quoted(std::string_view text, std::string_view what) {
  std::string message;
  message.reserve(text.size() + what.size() + 3);
  message.push_back('\'');
  message.insert(message.end(), text.begin(), text.end());
  message.push_back('\'');
  message.push_back(' ');
  message.insert(message.end(), what.begin(), what.end());
  return message;
}

}  // namespace

std::optional<std::string> Command::DateArgument(std::string_view typed,
                                                 std::string& problem) const {
  const auto digits = [&](std::initializer_list<size_t> places) {
    for (size_t at : places) {
      if (typed[at] < '0' || typed[at] > '9') return false;
    }
    return true;
  };
  // The length is tested first because the later tests and digits() index up to place 9 without
  // checking.
  if (typed.size() == 10 && typed[4] == '-' && typed[7] == '-' &&
      digits({0, 1, 2, 3, 5, 6, 8, 9})) {
    const int year =
        (typed[0] - '0') * 1000 + (typed[1] - '0') * 100 + (typed[2] - '0') * 10 + (typed[3] - '0');
    // The century is dropped here: 1993-03-05 becomes 03-05-93.
    const std::string date = {typed[5], typed[6], '-', typed[8], typed[9], '-', typed[2], typed[3]};
    const std::optional<int> day = CalendarDay(date);
    // CalendarDay works the century out again from two digits, so comparing years catches one that
    // was lost. 1893-03-05 becomes 03-05-93, which reads as 19930305; 19930305 / 10000 is 1993,
    // not 1893, and the date is refused.
    if (day && *day / 10000 == year) return date;
    problem = Quoted(typed, "is not a real day from 1980 to 2079 (the years of a diary's dates)");
    return std::nullopt;
  }
  if (const std::optional<std::u32string> decoded = Decoded(typed)) {
    // Places are counted in decoded characters, not bytes, and nothing asks for digits. A date
    // returned from here may therefore be no real day, and a caller that needs one must still ask
    // CalendarDay.
    if (decoded->size() == 8 && (*decoded)[2] == U'-' && (*decoded)[5] == U'-') {
      if (std::optional<std::string> date = InCp437(*decoded)) return date;
    }
  }
  problem = Quoted(typed, "is not a date: mm-dd-yy (03-05-93) or YYYY-MM-DD (1993-03-05)");
  return std::nullopt;
}

std::optional<std::string> Command::InCp437(const std::u32string& text) {
  std::string bytes;
  for (char32_t point : text) {
    const std::optional<uint8_t> code = CodeOf(point);
    if (!code) return std::nullopt;
    bytes.push_back(static_cast<char>(*code));
  }
  return bytes;
}

namespace {

// How much of a field too long for a date a message shows.
constexpr size_t kShownOfOverlong = 24;

}  // namespace

bool DateRange::Holds(std::string_view date) const {
  // Without bounds even a line that is no real date passes; a single bound is enough to shut such
  // lines out.
  if (!since && !until) return true;
  const std::optional<int> day = CalendarDay(date);
  return day && (!since || *day >= *since) && (!until || *day <= *until);
}

bool Command::TakeRangeOption(int letter, int& status) {
  if (letter != kSinceLetter && letter != kUntilLetter) return false;
  status = 0;
  std::string problem;
  const std::optional<std::string> date = DateArgument(optarg, problem);
  const std::optional<int> day = date ? CalendarDay(*date) : std::nullopt;
  if (!day) {
    // DateArgument fills `problem` only when it returns none. A text such as 13-01-93 has the
    // right form and comes back as a date, so its message has to be made here.
    status = UsageError(date ? Quoted(optarg, "is not a real day") : problem);
  } else if (letter == kSinceLetter) {
    range_.since = day;
  } else {
    range_.until = day;
  }
  return true;
}

bool Command::ListedDates(bool sorted, const std::function<void(std::string)>& each) {
  std::vector<std::string> all;
  const std::string error = ForEachListedDate(
      c_.fs,
      [&](std::string date) {
        // Filtering comes before the choice of order, so both orders deliver the same set of
        // dates.
        if (!range_.Holds(date)) return;
        if (sorted) {
          all.push_back(std::move(date));
        } else {
          each(std::move(date));
        }
      },
      [&](const std::string& start) {
        Trouble("qydates.lst: a name too long for a date, left out: '" +
                Shown(start.substr(0, kShownOfOverlong)) + "...'");
      });
  // Dates gathered before a read error are still delivered, and the error is told after them.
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

void Command::ReadEntry(EntryFiles& files, const std::string& date, bool named,
                        EntryReader& reader) {
  if (date.empty() && !named) return;
  EntryFiles::Outcome outcome;
  // Opened first, so that an entry that cannot be read leaves nothing of it behind.
  if (files.Open(date, outcome)) {
    // Opened runs before Replay starts, being its argument, so whatever the reader writes ahead of
    // the entry precedes its lines.
    files.Replay(reader.Opened(date), outcome);
    reader.Replayed(outcome);
  }
  // Reached whether or not the entry opened, and after Replayed, so a complaint about damage
  // follows the text that could be shown.
  Tell(date, named, outcome);
}

void Command::Tell(const std::string& date, bool named, const EntryFiles::Outcome& outcome) {
  // The first condition that holds is the only one told. A torn entry goes through Complain
  // instead of Trouble, so it leaves the tally unmarked.
  if (outcome.missing) {
    Trouble(Shown(date) +
            (named ? ": no entry for that date" : ": listed, but it has no entry file"));
  } else if (!outcome.error.empty()) {
    Trouble(Shown(date) + ": " + outcome.error);
  } else if (outcome.damaged) {
    Trouble(Shown(date) +
            ": the entry is damaged from here on; only the text before the damage is shown");
  } else if (outcome.torn) {
    Complain(Shown(date) + ": the last write-out was cut off while it was written and is left out");
  }
}

Options::Options(const std::vector<std::string>& arguments) : copies_(arguments) {
  // The pointers lead into the strings of copies_, which must not grow or be reassigned
  // afterwards. getopt_long may reorder pointers_, but copies_ keeps the order given.
  for (std::string& copy : copies_) pointers_.push_back(copy.data());
  pointers_.push_back(nullptr);
  // Zero, not 1, makes getopt start over completely, dropping any position it held inside an
  // earlier argument list.
  optind = 0;
  opterr = 0;
}

Options::~Options() { optind = 0; }

int Options::Next(const char* letters, const option* longs) {
  return getopt_long(static_cast<int>(copies_.size()), pointers_.data(), letters, longs, nullptr);
}

std::string Options::Refused() const {
  const int at = optind - 1;
  std::string_view typed = at >= 1 && at < static_cast<int>(copies_.size()) ? pointers_[at] : "";
  if (typed.starts_with("--")) return std::string(typed.substr(0, typed.find('=')));
  return std::string("-") + static_cast<char>(optopt);
}

std::vector<std::string> Options::Rest() const {
  std::vector<std::string> rest;
  // optind marks the first remaining word only once Next has returned -1. The words are read
  // through pointers_ because that is the order getopt_long left them in.
  for (int at = optind; at < static_cast<int>(copies_.size()); ++at)
    rest.emplace_back(pointers_[at]);
  return rest;
}

std::string Problem(int letter, const Options& options) {
  // getopt answers ':' only when the option letters ask for it with a leading ':'; otherwise a
  // missing argument also arrives as '?'.
  if (letter == ':') return "option '" + options.Refused() + "' needs an argument";
  return "unknown option '" + options.Refused() + "'";
}

}  // namespace qy::cli
