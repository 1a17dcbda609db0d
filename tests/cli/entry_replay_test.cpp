#include "cli/entry_replay.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/screen.h"

namespace qy::cli {
namespace {

using namespace std::string_literals;

struct Collected : LineSink {
  std::vector<std::string> lines;
  void Line(std::string_view line) override { lines.emplace_back(line); }
};

// A `piece` of 0 feeds the record in one call; any other value cuts it into pieces of that many
// bytes, the last one shorter if need be. The lines are read only after Finish, which ends the
// record.
std::vector<std::string> Replayed(const std::string& record, size_t piece = 0) {
  Collected collected;
  EntryReplay replay(collected);
  if (piece == 0) {
    replay.Feed(record);
  } else {
    for (size_t at = 0; at < record.size(); at += piece) {
      replay.Feed(std::string_view(record).substr(at, piece));
    }
  }
  replay.Finish();
  return collected.lines;
}

std::string Times(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

const std::string kA80 = std::string(80, 'a');
// A Backspace is stored as this one byte. On the screen the byte only moves the cursor left, so
// blanking the character takes more (see WritersScreen).
constexpr char kBack = 29;

TEST(EntryReplay, ShowsWhatTheWritersScreenShowed) {
  struct Case {
    const char* what;
    std::string record;
    std::vector<std::string> lines;
  };
  const std::string back(1, kBack);
  const Case kCases[] = {
      {"nothing typed", "", {}},
      {"Enter starts a line", "Hi\rthere", {"Hi", "there"}},
      {"byte 10 too", "Hi\nthere", {"Hi", "there"}},
      {"Backspace blanks the character before it", "ab" + back + "c", {"ac"}},
      {"an erased last character is gone", "ab" + back, {"a"}},
      {"a long line goes on on the next", kA80 + "b", {kA80, "b"}},
      {"Enter right after column 80 leaves an empty line", kA80 + "\rb", {kA80, "", "b"}},
      {"Tab to the next stop of 8", "\tx\ty", {"        x       y"}},
      {"the bell shows nothing", "a\ab", {"ab"}},
      {"a function key: an empty cell and its code", "F1:\0;"s, {"F1: ;"}},
      {"a function key with one column left goes on the next line",
       std::string(79, 'a') + "\0;"s,
       {std::string(79, 'a'), " ;"}},
      {"an accented letter is its code", "caf\x82", {"caf\x82"}},
      {"Ctrl-L starts a new line; nothing is cleared", "one\ftwo", {"one", "two"}},
      {"Ctrl-L at the start of an empty line", "one\r\ftwo", {"one", "two"}},
      {"Ctrl-K keeps the text above", "one\vtwo", {"one", "two"}},
      {"cursor up does not move over text",
       "ab\x1e"
       "cd",
       {"abcd"}},
      {"Alt-A (0 30) neither",
       "ab\0\x1e"s
       "cd",
       {"ab cd"}},
      {"cursor down moves into empty space",
       "ab\x1f"
       "cd",
       {"ab", "  cd"}},
      {"cursor right leaves a blank",
       "ab\x1c"
       "cd",
       {"ab cd"}},
      {"Backspace at a line's start erases column 80 above and types there",
       "abc\r" + back + "x",
       {"abc" + std::string(76, ' ') + "x"}},
      {"Backspace across a wrap", kA80 + "a" + back + back, {std::string(79, 'a')}},
      {"Backspace before anything reaches the row above the first",
       back + "x",
       {std::string(79, ' ') + "x"}},
      {"a byte 26 is a glyph and the text behind it stays",
       "a\x1a"
       "b",
       {"a\x1a"
        "b"}},
      {"blanks at line ends are trimmed, trailing empty lines left out", "ab   \r\r\r", {"ab"}},
      {"empty lines before text stay", "\r\rab", {"", "", "ab"}},
      {"a 0 at the very end", "ab\0"s, {"ab"}},
      {"Backspace reaches back over the text area's 21 rows only",
       Times(30, "x\r") + std::string(5000, kBack), std::vector<std::string>(10, "x")},
      {"and not above a Ctrl-L", "keep\f" + std::string(50, kBack) + "new", {"keep", "new"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Replayed(c.record), c.lines);
    EXPECT_EQ(Replayed(c.record, 1), c.lines);  // pieces of any size
  }
}

// The rows the writer's screen holds after `keys` are typed as the writer echoes them
// (rows 1 to 21, typing from row 5): empty cells as blanks, line ends trimmed, empty
// rows above row 5 and at the end left out. False when the text reached row 21, where
// the screen would have scrolled.
bool WritersScreen(const std::vector<std::string>& keys, std::vector<std::string>& rows) {
  Screen screen;
  screen.SetPrintRegion(1, 21);
  screen.MoveCursor(5, 1);
  for (const std::string& key : keys) {
    // The echo of a Backspace is three steps: left, a blank over the character, and left again,
    // since printing the blank moved the cursor on.
    if (key == std::string(1, kBack)) {
      screen.PrintText(key, Ending::Stay);
      screen.PrintText(" ", Ending::Stay);
      screen.PrintText(key, Ending::Stay);
    } else {
      screen.PrintText(key, Ending::Stay);
    }
    if (screen.CursorRow() >= 21) return false;
  }
  rows.clear();
  for (int row = 1; row <= 21; ++row) {
    std::string text = screen.Text(row, 1, 80);
    for (char& cell : text) {
      if (cell == 0) cell = ' ';
    }
    // For a row of blanks the search gives npos, and npos + 1 is 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    // Backspace can carry the typing above row 5. From the first row with text on, empty rows
    // count as lines, so only those before it are skipped.
    if (row < 5 && rows.empty() && text.empty()) continue;
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return true;
}

// Random keys of every kind but the three that the replay shows differently (Ctrl-K,
// Ctrl-L, cursor up): the replay must give exactly the writer's screen.
TEST(EntryReplay, MatchesTheWritersScreenOnRandomTyping) {
  std::mt19937 random(13);
  const std::vector<std::string> kinds = {
      "a",    "b",    "\x82", " ",    "\r",      "\n",  "\t", "\a", std::string(1, kBack),
      "\x1c", "\x1f", "\x01", "\0;"s, "\0\x1f"s, "\0H"s};
  int compared = 0;
  for (int run = 0; run < 3000; ++run) {
    std::vector<std::string> keys;
    std::string record;
    const int count = static_cast<int>(random() % 300);
    for (int i = 0; i < count; ++i) {
      // Mostly letters, so that lines fill and wrap.
      const size_t pick = random() % 3 == 0 ? random() % kinds.size() : random() % 2;
      keys.push_back(kinds[pick]);
      record += kinds[pick];
    }
    std::vector<std::string> rows;
    if (!WritersScreen(keys, rows)) continue;
    ++compared;
    ASSERT_EQ(Replayed(record), rows) << "run " << run;
  }
  EXPECT_GT(compared, 1000);
}

// Lines typed plainly, fed many at once, are taken without the rows (EntryReplay::Plain):
// they must come out as the rows give them, fed a byte at a time. The words put the
// bytes that stop it (Backspace at a line's start, a line that wraps or reaches column
// 80, Ctrl-L, cursor keys, an extended key of code 13, a 26) anywhere, with trailing
// blanks, Tabs near the right edge and empty lines, in long stretches of plain lines.
TEST(EntryReplay, PlainLinesFedAtOnceGiveWhatTheRowsGive) {
  std::mt19937 random(80);
  const std::string kWords[] = {"light",  "house ", "the sea",      " ",    "  ",    "\t",
                                "x\x1d",  "\x1d",   "\r",           "\r\r", "\r \r", "\x1a",
                                "\r\x1d", "\x0c",   "\x1e\x1fword", "\0\r", "\0;",   "\x07"};
  for (int round = 0; round < 60; ++round) {
    std::string record;
    const int rare = 1 + round % 6;  // how seldom the bytes that stop it come
    while (record.size() < 20000) {
      const size_t word = random() % (sizeof kWords / sizeof *kWords);
      if (word >= 9 && random() % (rare * 20) != 0) continue;
      record += kWords[word];
      if (random() % 9 == 0) record += "\r";
      if (random() % 200 == 0) record += std::string(70 + random() % 20, 'w');
    }
    const std::vector<std::string> rows = Replayed(record, 1);
    ASSERT_EQ(Replayed(record), rows) << "round " << round;
    ASSERT_EQ(Replayed(record, 4096), rows) << "round " << round;
  }
}

}  // namespace
}  // namespace qy::cli
