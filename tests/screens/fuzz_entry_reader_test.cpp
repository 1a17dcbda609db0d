// Bounded fuzzing of the reader (a fixed seed and count): random entry files, weighted
// towards the bytes that move the cursor, clear, beep and end the content, replayed with
// a key at every page. The reader always ends at its end prompt with the cursor on the
// screen; every byte of the content is replayed and none after its first byte 26 (each
// byte 7 among them rings once, and only those); the file is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "screens/screens.h"
#include "screens/screens_rig.h"
#include "store/date_index.h"
#include "support/diary_texts.h"

namespace qy {
namespace {

using test::Dump;
using test::ScreensRig;
using Outcome = test::DiaryRig::Outcome;

constexpr int kCases = 150;

std::string RandomEntry(std::mt19937& random) {
  static constexpr char kMoving[] = {7, 9, 10, 11, 12, 13, 13, 13, 28, 29, 29, 30, 31, 0, 26};
  const int length = std::uniform_int_distribution<int>(0, 3000)(random);
  std::string entry;
  for (int i = 0; i < length; ++i) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick == 0) {
      char byte = kMoving[std::uniform_int_distribution<size_t>(0, std::size(kMoving) - 1)(random)];
      // End marks stay rare, so most replays get far.
      if (byte == 26 && std::uniform_int_distribution<int>(0, 30)(random) != 0) byte = 'e';
      entry.push_back(byte);
    } else {
      entry.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
    }
  }
  return entry;
}

TEST(FuzzEntryReader, RandomEntriesReplayToTheEndPrompt) {
  std::mt19937 random(305);
  int pages = 0;
  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    ScreensRig s;
    const std::string entry = RandomEntry(random);
    s.WriteFile(kDateIndexName, "03-05-93\r\n");
    s.WriteFile(test::kToday, entry);
    s.terminal.Key("y");
    // A key for every page the replay can need (a page takes at least one byte), and
    // one for the end prompt.
    for (size_t i = 0; i < entry.size() + 1; ++i) s.terminal.Key("k");
    ASSERT_EQ(s.Run(EntryReader), Outcome::Returned) << Dump(s.screen());
    EXPECT_EQ(s.Row(22, 30, 28), texts::kEndOfFile) << Dump(s.screen());
    EXPECT_GE(s.screen().Row(), 1);
    EXPECT_LE(s.screen().Row(), 25);
    const std::string content = entry.substr(0, entry.find('\x1a'));
    EXPECT_EQ(s.terminal.Bells(), std::count(content.begin(), content.end(), '\x07'));
    EXPECT_EQ(s.ReadFile(test::kToday), entry);
    EXPECT_FALSE(s.files.IsOpen(kDiaryChannel));
    pages += static_cast<int>(entry.size() + 2 - s.terminal.KeysLeft()) - 2;  // but y and the end
  }
  EXPECT_GT(pages, kCases) << "hardly a replay broke a page";
}

}  // namespace
}  // namespace qy
