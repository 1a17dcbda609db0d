// Bounded fuzzing of reading (a fixed seed and count): random file contents, weighted
// towards the bytes that shape fields, read field by field and byte by byte through
// channel 1 with its 512-byte buffer. Every byte of the content is delivered or
// accounted for: the fields' stretches of the file follow each other without a gap or
// an overlap up to the end of the content (the first byte 26 or the physical end), each
// value is made of its stretch's bytes in order, and a byte left out of a value is one
// the field rules leave out (spaces, tabs, commas, line ends, bytes 0, quotes and what
// follows a closing quote). ReadByte delivers exactly the content.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/files_fixture.h"

namespace qy::test {
namespace {

constexpr int kCases = 600;

std::string RandomContent(std::mt19937& random) {
  static constexpr char kShaping[] = {' ', ' ', ',', '"', '\r', '\n', '\t', '\0', 26, 'a', 'b'};
  const int length = std::uniform_int_distribution<int>(0, 1400)(random);
  std::string content;
  for (int i = 0; i < length; ++i) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick == 0 && std::uniform_int_distribution<int>(0, 20)(random) != 0) {
      content.push_back('x');  // end marks stay rare, so reading gets far enough
    } else if (pick < 6) {
      content.push_back(
          kShaping[std::uniform_int_distribution<size_t>(0, std::size(kShaping) - 1)(random)]);
    } else {
      content.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
    }
  }
  return content;
}

bool LeftOutByRule(char byte) {
  return byte == ' ' || byte == '\t' || byte == ',' || byte == '\r' || byte == '\n' ||
         byte == '\0' || byte == '"';
}

class FuzzFiles : public FilesTest {};

TEST_F(FuzzFiles, EveryByteIsDeliveredOrAccountedFor) {
  std::mt19937 random(1993);
  size_t fields_read = 0;
  for (int n = 0; n < kCases; ++n) {
    const std::string content = RandomContent(random);
    SCOPED_TRACE(testing::Message() << "case " << n << ", " << content.size() << " bytes");
    dir.Put("random", content);
    const size_t end = std::min(content.find('\x1a'), content.size());

    // Byte by byte: exactly the content.
    files.OpenFile(FileMode::Input, 1, "random");
    std::string bytes;
    while (!files.AtEnd(1)) bytes += files.ReadByte(1);
    EXPECT_EQ(bytes, content.substr(0, end));
    EXPECT_EQ(FailureOf([&] { files.ReadByte(1); }), "Input past end of file");
    files.CloseFile(1);

    // Field by field.
    files.OpenFile(FileMode::Input, 1, "random");
    int64_t at = 0;
    for (int field = 0; !files.AtEnd(1); ++field) {
      ASSERT_LT(field, 2000) << "reading does not get on";
      ASSERT_EQ(files.Position(1), at);
      std::string value;
      bool past_end = false;
      try {
        value = files.ReadField(1);
      } catch (const InputPastEnd&) {
        past_end = true;  // only spaces were left
      }
      const int64_t next = files.Position(1);
      ASSERT_GT(next, at) << "a field that takes no byte";
      ASSERT_LE(next, static_cast<int64_t>(end)) << "read past the end of the content";
      const std::string stretch =
          content.substr(static_cast<size_t>(at), static_cast<size_t>(next - at));
      if (past_end) {
        EXPECT_EQ(stretch.find_first_not_of(' '), std::string::npos);
        EXPECT_EQ(next, static_cast<int64_t>(end));
      }
      EXPECT_EQ(value.find('\0'), std::string::npos);
      const bool quoted = stretch.find('"') != std::string::npos;
      if (!quoted) {
        EXPECT_EQ(value.find('\n'), std::string::npos) << value;
        EXPECT_EQ(value.find(','), std::string::npos) << value;
        EXPECT_EQ(value.find('\r'), std::string::npos) << value;
        EXPECT_TRUE(value.empty() ||
                    (value.front() != ' ' && value.front() != '\t' && value.back() != ' '))
            << "|" << value << "|";
      }
      // The value is its stretch's bytes in order; what is left out, the rules leave out.
      size_t taken = 0;
      bool after_closing_quote = false;
      int quotes = 0;
      for (char byte : stretch) {
        if (taken < value.size() && byte == value[taken]) {
          ++taken;
          continue;
        }
        if (byte == '"') after_closing_quote = ++quotes >= 2;
        EXPECT_TRUE(LeftOutByRule(byte) || after_closing_quote)
            << "byte " << static_cast<int>(static_cast<unsigned char>(byte)) << " of |" << stretch
            << "| is missing from |" << value << "|";
      }
      EXPECT_EQ(taken, value.size()) << "|" << value << "| is not made of |" << stretch << "|";
      at = next;
      ++fields_read;
    }
    EXPECT_EQ(at, static_cast<int64_t>(end)) << "bytes of the content never read";
    files.CloseFile(1);
  }
  EXPECT_GT(fields_read, static_cast<size_t>(kCases));
}

}  // namespace
}  // namespace qy::test
