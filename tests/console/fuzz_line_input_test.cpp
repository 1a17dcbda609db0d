// Bounded fuzzing of the line input (a fixed seed and count): random key scripts of
// characters, editing keys, control keys and extended keys, typed from random places in
// the two print regions the diary uses. After every key the line holds at most 255
// characters, its cursor lies within it, and the screen's cursor is on the screen and in
// the region; a finished ReadLine gives a value of at most 255 characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/line_input.h"
#include "support/console_rig.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using test::Ext;
using test::FakeClock;
using test::HeadlessTerminal;
using test::ScriptEnded;

constexpr int kCases = 400;

// With `typing`, mostly plain characters, so that lines fill up; else every kind of key.
std::string RandomKey(std::mt19937& random, bool with_enter, bool typing) {
  static const std::vector<std::string> kEditing = {
      Ext(71), Ext(75), Ext(77), Ext(79),  Ext(82), Ext(83), Ext(115), Ext(116), Ext(117),
      Ext(72), Ext(80), Ext(59), Ext(133), "\b",    "\t",    "\x1b",   "\x0a",   "\x0b",
      "\x0c",  "\x1d",  "\x1c",  "\x1e",   "\x1f",  "\x07",  "\"",     ",",      " "};
  const int pick = std::uniform_int_distribution<int>(0, typing ? 99 : 19)(random);
  if (pick == 0 && with_enter) return "\r";
  if (pick < 8)
    return kEditing[std::uniform_int_distribution<size_t>(0, kEditing.size() - 1)(random)];
  if (pick < 9)
    return Ext(static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(random)));
  if (typing) {
    static constexpr char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.";
    return std::string(1,
                       kPlain[std::uniform_int_distribution<size_t>(0, sizeof kPlain - 2)(random)]);
  }
  const int byte = std::uniform_int_distribution<int>(1, 255)(random);
  if (byte == 3 || byte == 13) return "x";  // Ctrl-C ends the program; Enter is picked above
  return std::string(1, static_cast<char>(byte));
}

struct Rig : test::ConsoleRig {
  explicit Rig(std::mt19937& random) {
    const bool writer = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    console.SetPrintRegion(1, writer ? 21 : 24);
    console.SetColour(12, 0);
    console.ClearScreen();
    const int bottom = console.screen().RegionBottom();
    console.MoveCursor(std::uniform_int_distribution<int>(1, bottom)(random),
                       std::uniform_int_distribution<int>(1, 80)(random));
  }
  ::testing::AssertionResult CursorInRegion() const {
    const Screen& s = console.screen();
    if (s.Row() < s.RegionTop() || s.Row() > s.RegionBottom() || s.Column() < 1 ||
        s.Column() > kPendingWrap) {
      return ::testing::AssertionFailure() << "cursor at " << s.Row() << "," << s.Column();
    }
    return ::testing::AssertionSuccess();
  }
};

TEST(FuzzLineInput, EveryKeyKeepsTheLineWithinBoundsAndTheCursorOnTheScreen) {
  std::mt19937 random(255);
  size_t longest = 0;
  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    Rig rig(random);
    LineEditor editor(rig.console, CursorLook{});
    const bool typing = n % 3 == 0;
    const int keys = std::uniform_int_distribution<int>(1, 600)(random);
    for (int k = 0; k < keys; ++k) {
      const std::string key = RandomKey(random, false, typing);
      ASSERT_EQ(editor.Take(key), LineEditor::Step::Editing);
      ASSERT_LE(editor.line().size(), LineEditor::kMaxLength);
      ASSERT_LE(editor.cursor(), editor.line().size());
      ASSERT_TRUE(rig.CursorInRegion()) << "after key " << k;
      rig.console.screen().TakeBells();
    }
    longest = std::max(longest, editor.line().size());
    EXPECT_EQ(editor.Take("\r"), LineEditor::Step::Entered);
    EXPECT_TRUE(rig.CursorInRegion());
  }
  EXPECT_EQ(longest, LineEditor::kMaxLength) << "no case filled the line";
}

TEST(FuzzLineInput, ReadLineGivesAValueOfAtMost255Characters) {
  std::mt19937 random(1455);
  int values = 0;
  size_t longest = 0;
  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    Rig rig(random);
    const int keys = std::uniform_int_distribution<int>(1, 500)(random);
    const bool typing = n % 3 == 0;  // then one line, Enter only at the end
    for (int k = 0; k < keys; ++k) rig.terminal.Key(RandomKey(random, !typing, typing));
    rig.terminal.Key("\r");
    try {
      const std::string value = ReadLine(rig.console);
      ++values;
      longest = std::max(longest, value.size());
      EXPECT_LE(value.size(), LineEditor::kMaxLength);
      EXPECT_EQ(value.find('\r'), std::string::npos);
      EXPECT_TRUE(rig.CursorInRegion());
    } catch (const ScriptEnded&) {
      // Every line of the script held more than one value (texts::kRedoFromStart).
    }
  }
  EXPECT_GT(values, kCases / 4);
  EXPECT_GT(longest, 200u) << "no case typed a long line";
}

}  // namespace
}  // namespace qy
