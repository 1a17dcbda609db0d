// What every command is written with (each command is a function of these, in its own
// file cli/NAME_command.cpp, listed in cli/commands.cpp):
//   Command      the running command: its name, its context, its complaints on standard
//                error and what it has met (Tally) for its exit status; the listed
//                dates, and the one loop over entries (ReadEntry);
//   Options      its own options, read with getopt_long;
//   EntryReader  what a command does with one entry that ReadEntry opened.
#pragma once

#include <getopt.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_context.h"
#include "cli/diary_reading.h"
#include "cli/entry_replay.h"

namespace qy::cli {

// What a command has met so far, for its exit status.
struct Tally {
  bool trouble = false;  // something could not be read
  bool matched = false;  // search: a line matched
};

// --since DATE and --until DATE, which dates, export and search take: the first and
// the last day (both included) of the dates a command takes. A line of the index that
// is no real day is outside every range.
inline constexpr int kSinceLetter = 0x100;
inline constexpr int kUntilLetter = 0x101;
inline constexpr option kSinceOption{"since", required_argument, nullptr, kSinceLetter};
inline constexpr option kUntilOption{"until", required_argument, nullptr, kUntilLetter};

struct DateRange {
  std::optional<int> since;  // yyyymmdd
  std::optional<int> until;
  // Whether `date` (an index line, or a named date) is inside.
  bool Holds(std::string_view date) const;
};

// A command's part in reading one entry (Command::ReadEntry).
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  // The entry's file is open: writes what goes before its lines and answers where
  // they go.
  virtual LineSink& Opened(const std::string& date) = 0;
  // After its last line, with what the replay met.
  virtual void Replayed(const EntryFiles::Outcome& outcome) = 0;
};

class Command {
 public:
  Command(std::string name, CommandContext& context) : name_(std::move(name)), c_(context) {}

  // A message on standard error, after the output so far, so the two read in order.
  void Complain(const std::string& what);
  // The same, and the command ends as having met trouble.
  void Trouble(const std::string& what);
  // A usage error: told, and its status.
  int UsageError(const std::string& what);
  // A date as the user reads it.
  std::string Shown(std::string_view cp437) const;
  // An argument typed in the locale, as Unicode; none when it is not valid there.
  std::optional<std::u32string> Decoded(std::string_view text) const;
  // A date as typed on the command line, as the diary's date: mm-dd-yy as the diary
  // takes a typed one (8 characters with '-' as the 3rd and 6th, in code page 437), or
  // ISO YYYY-MM-DD of a real day from 1980 to 2079. None when it is neither, with
  // `problem` saying which forms are taken.
  std::optional<std::string> DateArgument(std::string_view typed, std::string& problem) const;
  // Unicode as code page 437; none when a character has no code.
  static std::optional<std::string> InCp437(const std::u32string& text);

  // --since or --until as getopt gave it (the letter and optarg): true when `letter` is
  // one of them, with `status` 0 when its date was taken into range(), or the usage
  // error's 2 when it is no real day (told).
  bool TakeRangeOption(int letter, int& status);
  const DateRange& range() const { return range_; }

  // The listed dates inside range(), in index order or in calendar order.
  bool ListedDates(bool sorted, const std::function<void(std::string)>& each);
  // Opens the entry of `date`, has `reader` take its lines, and tells what could not be
  // read. `named`: the user asked for the date by name (the index did not list it); an
  // empty line of the index names no entry and is passed over.
  void ReadEntry(EntryFiles& files, const std::string& date, bool named, EntryReader& reader);
  // Tells what could not be read of the entry of `date` (ReadEntry's `outcome`).
  void Tell(const std::string& date, bool named, const EntryFiles::Outcome& outcome);
  // Called before each complaint, so that output held back goes out first (the entries
  // a command reads ahead); none: nothing is held back.
  void BeforeComplaints(std::function<void()> flush) { before_complaint_ = std::move(flush); }

  CommandContext& c() { return c_; }
  Tally& tally() { return tally_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  CommandContext& c_;
  Tally tally_;
  DateRange range_;
  std::function<void()> before_complaint_;
};

// getopt_long over a command's own arguments (arguments[0] is the command word).
class Options {
 public:
  explicit Options(const std::vector<std::string>& arguments);
  ~Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  int Next(const char* letters, const option* longs);
  // What the user typed for the option getopt just refused.
  std::string Refused() const;
  // The arguments after the options.
  std::vector<std::string> Rest() const;

 private:
  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
};

// The usage error for what Options::Next answered instead of an option of the command.
std::string Problem(int letter, const Options& options);

}  // namespace qy::cli
