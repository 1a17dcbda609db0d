// What the diary's commands share: a command's name, its context and what it has met
// (Command), its own options read with getopt_long (Options), and the dates the index
// lists. Each command is a function of these: dates in cli/diary_commands.cpp, export
// in cli/export_command.cpp, search in cli/search_command.cpp.
#pragma once

#include <getopt.h>
#include <wchar.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/calendar_order.h"
#include "cli/diary_commands.h"
#include "cli/diary_reading.h"
#include "console/cp437.h"

namespace qy::cli {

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
    for (int at = optind; at < static_cast<int>(copies_.size()); ++at)
      rest.emplace_back(pointers_[at]);
    return rest;
  }

 private:
  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
};

inline std::string Problem(int letter, const Options& options) {
  if (letter == ':') return "option '" + options.Refused() + "' needs an argument";
  return "unknown option '" + options.Refused() + "'";
}

int Export(Command& command, const std::vector<std::string>& arguments);
int Search(Command& command, const std::vector<std::string>& arguments);

}  // namespace qy::cli
