// search against a plain reference: each entry replayed whole into its lines, each line
// looked at alone with std::regex or string::find, the output put together line by
// line. The diary is read through the POSIX file system itself, which several threads
// read at once (cli/entries_ahead.h), and through the test double, which is read in
// one; both must give the reference's bytes, in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/entry_replay.h"
#include "platform/posix_file_system.h"
#include "support/command_capture.h"
#include "support/faulty_file_system.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace qy::cli {
namespace {

class Lines : public LineSink {
 public:
  void Line(std::string_view cp437) override { lines.emplace_back(cp437); }
  std::vector<std::string> lines;
};

// The entry's lines as the diary shows them: the 26s at the very end are its end mark.
// Fed a byte at a time, so that every line goes through the rows (search's replay takes
// lines typed plainly, of many bytes fed at once, without them).
std::vector<std::string> Replayed(std::string bytes) {
  while (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  Lines sink;
  EntryReplay replay(sink);
  for (const char byte : bytes) replay.Feed(std::string_view(&byte, 1));
  replay.Finish();
  return sink.lines;
}

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Query {
  bool ignore_case = false, extended = false, words = false, counts = false, dates = false;
  std::string pattern;  // ASCII
};

bool LineMatches(const Query& q, const std::string& line) {
  if (q.extended) {
    auto flags = std::regex::extended;
    if (q.ignore_case) flags |= std::regex::icase;
    return std::regex_search(line, std::regex(q.pattern, flags));
  }
  std::string text = line, pattern = q.pattern;
  if (q.ignore_case) {
    for (std::string* s : {&text, &pattern}) {
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
    if (!q.words) return true;
    const size_t end = at + pattern.size();
    if ((at == 0 || !IsWordByte(text[at - 1])) && (end == text.size() || !IsWordByte(text[end])))
      return true;
  }
  return false;
}

// What search prints for `q` over the entries in order, in UTF-8.
std::string Reference(const Query& q,
                      const std::vector<std::pair<std::string, std::string>>& diary) {
  std::string out;
  for (const auto& [date, bytes] : diary) {
    const std::vector<std::string> lines = Replayed(bytes);
    int count = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
      if (!LineMatches(q, lines[n])) continue;
      ++count;
      if (q.dates) break;
      if (q.counts) continue;
      out += date + ":" + std::to_string(n + 1) + ":";
      Charset::Utf8().Append(out, lines[n]);
      out += "\n";
    }
    if (q.dates && count > 0) out += date + "\n";
    if (q.counts && !q.dates) out += date + ":" + std::to_string(count) + "\n";
  }
  return out;
}

// Equal, or where they first differ (a large output's whole diff would take too long).
::testing::AssertionResult Same(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t from = at > 200 ? at - 200 : 0;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << expected.size() << ", first apart at " << at
         << ":\n got: ..." << got.substr(from, 300) << "\nwant: ..." << expected.substr(from, 300);
}

class SearchReference : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  // Through the POSIX file system alone (`threaded`), or through the double in front
  // of it.
  int Run(const std::vector<std::string>& arguments, bool threaded, std::string& out,
          std::string& err) {
    PosixFileSystem posix(dir_);
    FaultyFileSystem faulty(posix);
    FileSystem& fs = threaded ? static_cast<FileSystem&>(posix) : faulty;
    EXPECT_EQ(fs.ConcurrentReading(), threaded);
    return test::RunCaught(dir_, out, err, [&](Output& output, std::FILE* err_file) {
      const Charset& charset = Charset::Utf8();
      CommandContext context{fs, output, err_file, charset, static_cast<locale_t>(0), &clock_};
      return RunDiaryCommand(arguments, context);
    });
  }

  test::FakeClock clock_;
  test::TempDir temp_{"qy-search-reference"};
  std::string dir_ = temp_.path();
};

// Many entries (more than the threads keep in hand), small and large (beyond a read
// block of 64 KB, and output beyond what a thread holds back), matches across the
// 512-byte blocks the writer wrote, entries closed by Ctrl-Z (26) or holding one, wrong
// letters taken back, Tabs, long lines that wrap, an entry listed without a file; the
// files in upper case as a DOS disk leaves them, the index in lower case.
TEST_F(SearchReference, EveryModeGivesTheReferencesLinesThreadedOrNot) {
  std::mt19937 random(26);
  const char* const kWords[] = {"light", "house", "lighthouse", "Lighthouse", "LIGHT", "ship",
                                "the", "sea", "a", "word_", "x\x1d", " ", " ", "\r", "\t", "\r\r",
                                // Backspace at a line's start, a 26 inside the text
                                "\r\x1d\x1d", "\x1a"};
  std::vector<std::pair<std::string, std::string>> diary;  // date, bytes
  std::string index;
  for (int n = 0; n < 150; ++n) {
    char date[16];
    std::snprintf(date, sizeof date, "0%d-%02d-93", n / 28 % 9 + 1, n % 28 + 1);
    index += std::string(date) + "\r\n";
    if (n == 40) {  // listed, no file
      continue;
    }
    const size_t size = n % 37 == 0 ? 150000 : n % 5 == 0 ? 5000 : 300 + random() % 700;
    std::string text;
    while (text.size() < size) {
      text += kWords[random() % (sizeof kWords / sizeof *kWords)];
      // A match across a 512-byte block now and then.
      if (text.size() % 512 > 505 && random() % 3 == 0) text += "lighthouse";
    }
    if (n % 7 == 0) text += "\x1a\x1a";              // the end mark
    if (n % 11 == 0) text += "\x1alighthouse";       // a 26 with text behind it is text
    if (n % 13 == 0) text += std::string(100, 'e');  // a line that wraps
    std::string file = date;
    for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Put(file, text);
    diary.emplace_back(date, text);
  }
  Put("qydates.lst", index);

  struct Case {
    std::vector<std::string> options;
    Query query;
  };
  const Case kCases[] = {
      {{}, {false, false, false, false, false, "lighthouse"}},
      {{"-i"}, {true, false, false, false, false, "LightHouse"}},
      {{"-F"}, {false, false, false, false, false, "light"}},
      {{"-E"}, {false, true, false, false, false, "light(house|ship)"}},
      {{"-i", "-E"}, {true, true, false, false, false, "LIGHT(HOUSE|SHIP)"}},
      {{"-E"}, {false, true, false, false, false, "^the|sea$"}},
      {{"-w"}, {false, false, true, false, false, "light"}},
      {{"-w", "-i"}, {true, false, true, false, false, "SEA"}},
      {{"-c"}, {false, false, false, true, false, "house"}},
      {{"-c", "-i", "-E"}, {true, true, false, true, false, "l.ght"}},
      {{"-l"}, {false, false, false, false, true, "ship"}},
      {{"-l", "-E"}, {false, true, false, false, true, "e{3}"}},
      {{}, {false, false, false, false, false, "e"}},  // most lines: large outputs
      {{}, {false, false, false, false, false, ""}},   // every line
  };
  for (const Case& c : kCases) {
    std::vector<std::string> arguments = {"search"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(c.query.pattern);
    std::string shown;
    for (const std::string& a : arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const std::string expected = Reference(c.query, diary);
    EXPECT_FALSE(expected.empty());  // each case finds lines
    std::string out[2], err[2];
    int status[2];
    for (const bool threaded : {false, true}) {
      status[threaded] = Run(arguments, threaded, out[threaded], err[threaded]);
      EXPECT_TRUE(Same(out[threaded], expected)) << (threaded ? "threaded" : "in one thread");
    }
    EXPECT_EQ(status[0], 2);  // the entry without a file
    EXPECT_EQ(status[1], status[0]);
    EXPECT_EQ(err[1], err[0]);
    EXPECT_EQ(err[0], "quillory search: 02-13-93: listed, but it has no entry file\n");
  }
}

// An entry of several megabytes is replayed in pieces by several threads
// (cli/replay_in_pieces.h): the lines are those of the whole replay also where a
// Backspace at the start of a piece's first line goes back into the line above (that
// round is replayed again in one piece), around Ctrl-L and Ctrl-K, extended keys whose
// code is 13, runs of empty lines across pieces, and the end marks.
TEST_F(SearchReference, ALargeEntryInPiecesGivesTheWholeReplaysLines) {
  std::mt19937 random(1993);
  const char* const kTokens[] = {"lighthouse", "light",      "house", "the sea", " ",
                                 " ",          "word",       "\r",    "\r",      "\r",
                                 "\r\x1d",     "\r\x1d\x1d", "\x0c",  "\x0b",    "\x00\r",
                                 "\x00\x00",   "\r\r\r\r\r", "\t",    "x\x1d",   "\x1a"};
  std::string text;
  while (text.size() < 6 * 1024 * 1024 + 12345) {
    const size_t pick = random() % 100;
    // Mostly words and Enters; the tricky keys now and then.
    text += kTokens[pick < 80 ? pick % 10 : 10 + pick % 10];
  }
  text += "\x1a\x1a\x1a";
  Put("01-02-93", text);
  Put("qydates.lst", "01-02-93\r\n");
  const std::vector<std::pair<std::string, std::string>> diary = {{"01-02-93", text}};
  const std::vector<std::vector<std::string>> kRuns = {
      {"search", "lighthouse"},    {"search", "-i", "HOUSE"}, {"search", "-E", "^(the|word)"},
      {"search", "-c", ""},        {"search", "-w", "light"}, {"search", "-l", "sea"},
      {"search", "-c", "-E", "^$"}};
  for (const auto& arguments : kRuns) {
    SCOPED_TRACE(arguments.back());
    std::string out[2], err[2];
    int status[2];
    for (const bool threaded : {false, true}) {
      status[threaded] = Run(arguments, threaded, out[threaded], err[threaded]);
    }
    EXPECT_EQ(status[1], status[0]);
    EXPECT_EQ(err[1], err[0]);
    EXPECT_TRUE(Same(out[1], out[0]));
    EXPECT_FALSE(out[0].empty());
  }
  for (const Query& q : {Query{false, false, false, false, false, "lighthouse"},
                         Query{false, false, false, true, false, ""}}) {
    std::string out, err;
    std::vector<std::string> arguments = {"search"};
    if (q.counts) arguments.push_back("-c");
    arguments.push_back(q.pattern);
    Run(arguments, true, out, err);
    EXPECT_TRUE(Same(out, Reference(q, diary)));
  }
}

}  // namespace
}  // namespace qy::cli
