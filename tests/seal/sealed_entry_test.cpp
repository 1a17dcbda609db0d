// Sealed entry files: the framing, the round trip in any pieces, a file cut off at every
// length and a byte altered at every offset, the date binding, and the fixture written
// once (tests/data/sealed) as the known answer.
#include "seal/sealed_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "seal/key_file.h"

namespace qy::seal {
namespace {

// Opened in binary so that carriage returns and control bytes arrive as they are on disk. A file
// that cannot be opened gives an empty string, not an error, so a missing fixture shows only in
// the checks that follow.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(QY_TEST_DATA) + "/sealed/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The same bytes 0, 1, 2 and so on at each call, so a test can make a second copy and change one
// bit of it.
Secret CountingKey() {
  Secret key(kDataKeyBytes);
  for (size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<unsigned char>(i);
  return key;
}

struct Opened {
  std::string text;
  EntryEnd end = EntryEnd::Whole;
  int64_t whole_up_to = 0;
  int64_t damaged_at = -1;
};

// Feeds the file to a new unsealer `piece` bytes at a time and gathers the text it hands out.
// Piece 0 means all at once: the size plus one keeps the step above zero even for an empty file,
// which is then finished without a single Feed.
Opened Open(const Secret& key, std::string_view date, std::string_view file, size_t piece = 0) {
  Opened opened;
  EntryUnsealer unsealer(key, date, [&](std::string_view text) { opened.text.append(text); });
  if (piece == 0) piece = file.size() + 1;
  for (size_t at = 0; at < file.size(); at += piece) unsealer.Feed(file.substr(at, piece));
  opened.end = unsealer.Finish();
  opened.whole_up_to = unsealer.WholeUpTo();
  opened.damaged_at = unsealer.DamagedAt();
  return opened;
}

// Two visits of three messages each, and where each message's record ends.
struct Sample {
  std::string file;
  std::vector<std::string> texts;
  std::vector<size_t> ends;
};

// Each visit has its own sealer, so the file holds two streams one behind the other. Seal appends
// to the file, so its size after each call is where that record ends; the first end of a visit
// also covers its stream start.
Sample TwoVisits(const Secret& key) {
  Sample sample;
  const std::vector<std::vector<std::string>> visits = {
      {"Monday\r\n", std::string(512, 'a'), ""}, {"\x1dTuesday", std::string(3, '\0'), "end"}};
  for (const auto& visit : visits) {
    EntrySealer sealer(key, "03-05-93");
    for (size_t i = 0; i < visit.size(); ++i) {
      sealer.Seal(visit[i], i + 1 == visit.size(), sample.file);
      sample.texts.push_back(visit[i]);
      sample.ends.push_back(sample.file.size());
    }
  }
  return sample;
}

// The round trips below would still pass if sealing and opening changed together; only bytes kept
// from an earlier run show that existing diaries stay readable.
TEST(SealedEntry, FixtureWrittenOnceStillOpens) {
  Secret key;
  ASSERT_EQ(OpenKeyFile(ReadData("qykey.dat"), "correct horse battery", key),
            KeyFileOpening::Opened);
  const Opened opened = Open(key, "03-05-93", ReadData("03-05-93"));
  EXPECT_EQ(opened.end, EntryEnd::Whole);
  EXPECT_EQ(opened.text, "Dear diary,\r\nit rained all day.\r\nLater: sunx\x1d!");
}

TEST(SealedEntry, OpensFedInAnyPieces) {
  const Secret key = CountingKey();
  const Sample sample = TwoVisits(key);
  std::string all;
  for (const std::string& text : sample.texts) all += text;
  // Small pieces split the records, so the unsealer has to carry an unfinished one over from Feed
  // to Feed.
  for (size_t piece : {0, 1, 3, 4, 5, 27, 28, 29, 511, 4096}) {
    const Opened opened = Open(key, "03-05-93", sample.file, piece);
    EXPECT_EQ(opened.end, EntryEnd::Whole) << piece;
    EXPECT_EQ(opened.text, all) << piece;
    EXPECT_EQ(opened.whole_up_to, static_cast<int64_t>(sample.file.size())) << piece;
  }
}

TEST(SealedEntry, FileCutOffAnywhereGivesTheWholeMessagesBeforeTheCut) {
  const Secret key = CountingKey();
  const Sample sample = TwoVisits(key);
  for (size_t cut = 0; cut <= sample.file.size(); ++cut) {
    std::string expected;
    size_t whole = 0;
    // The ends ascend, so the loop stops at the first record the cut reaches into; a cut exactly
    // at an end still counts that message.
    for (size_t i = 0; i < sample.ends.size() && sample.ends[i] <= cut; ++i) {
      expected += sample.texts[i];
      whole = sample.ends[i];
    }
    const Opened opened = Open(key, "03-05-93", std::string_view(sample.file).substr(0, cut), 7);
    EXPECT_EQ(opened.text, expected) << cut;
    EXPECT_EQ(opened.whole_up_to, static_cast<int64_t>(whole)) << cut;
    // A cut right behind a message counts as Whole even when the visit's last message is gone, and
    // so does an empty file. A cut just behind the second stream start is Torn, since no message
    // follows it.
    EXPECT_EQ(opened.end, cut == whole ? EntryEnd::Whole : EntryEnd::Torn) << cut;
  }
}

TEST(SealedEntry, AlteredByteStopsAtItsRecordAndGivesNothingFromThere) {
  const Secret key = CountingKey();
  const Sample sample = TwoVisits(key);
  for (size_t at = 0; at < sample.file.size(); ++at) {
    std::string file = sample.file;
    // Flipping one bit always changes the byte, whatever it held.
    file[at] = static_cast<char>(file[at] ^ 0x40);
    // The text of the messages whose records end before the altered byte, and of none
    // after; a stream's start that is altered spoils its first message.
    std::string before;
    size_t first_spoiled = 0;
    // An end is the offset just past its record: with `at` equal to ends[0] the altered byte is
    // the first behind "Monday\r\n", so that text still counts as before it.
    while (first_spoiled < sample.ends.size() && sample.ends[first_spoiled] <= at) {
      before += sample.texts[first_spoiled++];
    }
    const Opened opened = Open(key, "03-05-93", file);
    // Either Torn or Damaged will do: an altered length can make a record seem to run past the end
    // of the file.
    EXPECT_NE(opened.end, EntryEnd::Whole) << at;
    EXPECT_TRUE(before.starts_with(opened.text)) << at;
    // The damage is found in the record holding the byte, or in the first message
    // behind an altered stream start.
    if (opened.end == EntryEnd::Damaged) {
      // Altering the first byte of a stream start is the widest case: the message that fails
      // begins kStreamStartBytes behind it.
      EXPECT_LE(opened.damaged_at, static_cast<int64_t>(at + kStreamStartBytes)) << at;
      EXPECT_LE(opened.whole_up_to, opened.damaged_at) << at;
    }
  }
}

TEST(SealedEntry, BoundToItsDateInAnyLetterCase) {
  const Secret key = CountingKey();
  std::string file;
  EntrySealer sealer(key, "ab-cd-93");
  sealer.Seal("secret", true, file);
  EXPECT_EQ(Open(key, "AB-cd-93", file).text, "secret");
  // The same bytes under another date, as if the file had been renamed, give no text at all.
  const Opened moved = Open(key, "03-05-93", file);
  EXPECT_EQ(moved.end, EntryEnd::Damaged);
  EXPECT_EQ(moved.text, "");
  Secret other = CountingKey();
  other.data()[0] ^= 1;
  EXPECT_EQ(Open(other, "ab-cd-93", file).end, EntryEnd::Damaged);
}

TEST(SealedEntry, RecordsAfterALastMessageOrOutsideAStreamAreDamage) {
  const Secret key = CountingKey();
  std::string file;
  EntrySealer first(key, "03-05-93");
  first.Seal("one", true, file);
  const size_t whole = file.size();
  std::string stray;
  EntrySealer second(key, "03-05-93");
  // Sealed as not the last, then stripped of its stream start below, so that a bare message record
  // remains.
  second.Seal("two", false, stray);
  // A message with no stream start before it, behind a visit's last message.
  const Opened opened = Open(key, "03-05-93", file + stray.substr(kStreamStartBytes));
  EXPECT_EQ(opened.end, EntryEnd::Damaged);
  EXPECT_EQ(opened.text, "one");
  EXPECT_EQ(opened.damaged_at, static_cast<int64_t>(whole));
  // Plain text is no stream at all.
  EXPECT_EQ(Open(key, "03-05-93", "Dear diary").end, EntryEnd::Damaged);
  EXPECT_FALSE(OpensAsSealed(key, "03-05-93", "Dear diary, a plain entry"));
  EXPECT_TRUE(OpensAsSealed(key, "03-05-93", file));
  EXPECT_FALSE(OpensAsSealed(key, "03-06-93", file));
}

TEST(SealedEntry, FramingSplitsAFileWithoutTheKey) {
  const Secret key = CountingKey();
  const Sample sample = TwoVisits(key);
  std::vector<FrameKind> kinds;
  std::string_view rest = sample.file;
  Frame frame;
  while (!rest.empty()) {
    ASSERT_EQ(ReadFrame(rest, frame), FrameRead::Whole);
    kinds.push_back(frame.kind);
    // The frame's size covers the whole record, so dropping it leaves the view at the next one;
    // the assertion above ends the loop if a frame cannot be read.
    rest.remove_prefix(frame.size);
  }
  using K = FrameKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::StreamStart, K::Message, K::Message, K::Message,
                                   K::StreamStart, K::Message, K::Message, K::Message}));
  // Lengths no message can have.
  EXPECT_EQ(ReadFrame(std::string("\x10\0\0\0", 4), frame), FrameRead::Invalid);
  EXPECT_EQ(ReadFrame(std::string("\x12\0\x01\0", 4), frame), FrameRead::Invalid);
  // Read low byte first, this length is 65553, one below the 65554 refused above, so it is still
  // allowed; more is needed because only the length itself is there.
  EXPECT_EQ(ReadFrame(std::string("\x11\0\x01\0", 4), frame), FrameRead::NeedMore);
}

TEST(SealedEntry, LongestMessageRoundTrips) {
  const Secret key = CountingKey();
  std::string file;
  EntrySealer sealer(key, "03-05-93");
  const std::string text(kMaxMessageText, 'q');
  sealer.Seal(text, false, file);
  // Fed 1000 bytes at a time, so the longest record must be gathered over many Feeds before its
  // text can come out.
  EXPECT_EQ(Open(key, "03-05-93", file, 1000).text, text);
}

}  // namespace
}  // namespace qy::seal
