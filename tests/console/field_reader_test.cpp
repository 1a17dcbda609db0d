// The field grammar on its own, fed bytes from a string: the fields, what each ends on
// and leaves for the next, and what text added behind the content would run into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/field_reader.h"

namespace qy {
namespace {

using namespace std::string_literals;

struct Read {
  std::string fields;  // each field in brackets; "|" once only spaces were left
  FieldTail tail;      // of the last field read
};

// Reads `content` field by field as the file layer does: a byte the reader does not
// take begins the next field.
Read ReadAll(const std::string& content, LineFeed line_feed) {
  Read read{"", FieldTail::Fresh};
  size_t pos = 0;
  while (pos < content.size()) {
    FieldReader field(line_feed);
    bool ended = false;
    while (!ended && pos < content.size()) {
      const FieldReader::Step step = field.Feed(static_cast<unsigned char>(content[pos]));
      if (step != FieldReader::Step::EndedBefore) ++pos;
      ended = step != FieldReader::Step::More;
    }
    if (!ended) field.EndOfContent();
    read.tail = field.Tail();
    read.fields += field.Empty() ? "|" : "[" + field.Value() + "]";
  }
  return read;
}

TEST(FieldReader, ReadsFieldsAndTellsHowTheLastEnded) {
  struct Case {
    const char* name;
    std::string content;
    std::string dropped;  // the fields with line feeds dropped
    std::string ends;     // the fields with line feeds ending lines
    FieldTail tail;       // with line feeds ending lines
  };
  const std::vector<Case> cases = {
      {"a line", "01-15-93\r\n", "[01-15-93]", "[01-15-93]", FieldTail::Fresh},
      {"an open last line", "ab", "[ab]", "[ab]", FieldTail::OpenUnquoted},
      {"lines ended by 13 alone", "ab\rcd\r", "[ab][cd]", "[ab][cd]", FieldTail::Fresh},
      {"lines ended by 10 alone", "ab\ncd\n", "[abcd]", "[ab][cd]", FieldTail::Fresh},
      {"a 13 after a 10", "ab\n\rcd", "[abcd]", "[ab][][cd]", FieldTail::OpenUnquoted},
      {"a 10 at the end", "ab\n", "[ab]", "[ab]", FieldTail::Fresh},
      {"spaces and a comma", "  ab  , cd ", "[ab][cd]", "[ab][cd]", FieldTail::OpenUnquoted},
      {"leading tabs go, trailing tabs stay", "\t ab\t \r", "[ab\t]", "[ab\t]", FieldTail::Fresh},
      {"only spaces after the last line", "ab\r\n  ", "[ab]|", "[ab]|", FieldTail::Fresh},
      {"bytes 0 left out", "a\0b\r\"c\0d\""s, "[ab][cd]", "[ab][cd]", FieldTail::Fresh},
      {"a quoted field keeps its blanks", "\" ab \"\r\n", "[ ab ]", "[ ab ]", FieldTail::Fresh},
      {"a quoted line end", "\"a\r\nb\",c", "[a\r\nb][c]", "[a\r\nb][c]", FieldTail::OpenUnquoted},
      {"spaces after the quote, then 10", "\"ab\"  \ncd", "[ab][cd]", "[ab][cd]",
       FieldTail::OpenUnquoted},
      {"a byte after the closing quote stays", "\"ab\"cd", "[ab][cd]", "[ab][cd]",
       FieldTail::OpenUnquoted},
      {"an open quote", "\"ab\r\n", "[ab\r\n]", "[ab\r\n]", FieldTail::OpenQuoted},
      {"a quote after leading tabs", "\t\"ab\"cd\r", "[ab]", "[ab]", FieldTail::Fresh},
      {"empty fields", ",,\r\n", "[][][]", "[][][]", FieldTail::Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.content, LineFeed::Dropped).fields, c.dropped);
    const Read ends = ReadAll(c.content, LineFeed::EndsLine);
    EXPECT_EQ(ends.fields, c.ends);
    EXPECT_EQ(ends.tail, c.tail);
  }
}

TEST(FieldReader, TheTailIsWhatALineAddedBehindWouldRunInto) {
  struct Case {
    std::string content;
    FieldTail tail;
  };
  const std::vector<Case> cases = {
      {"", FieldTail::Fresh},
      {"ab", FieldTail::OpenUnquoted},
      {"ab\r", FieldTail::Fresh},
      {"ab,", FieldTail::Fresh},
      {"ab\n\0"s, FieldTail::OpenUnquoted},
      {"\"ab", FieldTail::OpenQuoted},
      {"\"ab\"", FieldTail::Fresh},
      {"\"ab\"\r", FieldTail::Fresh},
      {"\t", FieldTail::OpenUnquoted},
      {"   ", FieldTail::Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    EXPECT_EQ(ReadAll(c.content, LineFeed::Dropped).tail, c.tail);
  }
  // With line feeds dropped, a content that ends right after a 10 is open after it: a
  // 13 written next would be left out.
  EXPECT_EQ(ReadAll("ab\n", LineFeed::Dropped).tail, FieldTail::OpenAfterLineFeed);
}

// A reader with a limit gives what one without gives, cut to the limit, and tells when
// it cut: for every arrangement of the bytes the grammar treats apart, on fields a little
// shorter and longer than the limit, however far their spaces and tabs run.
TEST(FieldReader, ALimitedReaderHoldsNoMoreAndCutsOnlyWhatIsLonger) {
  constexpr size_t kLimit = 6;
  const std::vector<std::string> pieces = {"a",   "bc", " ",  "   ", "\t", "\"",
                                           "\0"s, "\n", "\r", ",",   "xyz"};
  std::vector<std::string> contents = {"", std::string(100000, ' ') + "ab",
                                       std::string(100000, '\t') + "ab" + std::string(9999, ' '),
                                       "\"abcdef\"" + std::string(100000, 'z'),
                                       "\"" + std::string(100000, 'q')};
  // Every string of up to four pieces.
  std::vector<std::string> layer = {""};
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& start : layer) {
      for (const std::string& piece : pieces) next.push_back(start + piece);
    }
    contents.insert(contents.end(), next.begin(), next.end());
    layer = std::move(next);
  }
  for (const std::string& content : contents) {
    for (LineFeed line_feed : {LineFeed::Dropped, LineFeed::EndsLine}) {
      FieldReader whole(line_feed);
      FieldReader limited(line_feed, kLimit);
      size_t pos = 0;
      for (; pos < content.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(content[pos]);
        const FieldReader::Step step = whole.Feed(byte);
        ASSERT_EQ(limited.Feed(byte), step);
        if (step != FieldReader::Step::More) break;
      }
      if (pos == content.size()) {
        whole.EndOfContent();
        limited.EndOfContent();
      }
      SCOPED_TRACE(testing::PrintToString(content.substr(0, 40)));
      ASSERT_EQ(limited.Empty(), whole.Empty());
      ASSERT_EQ(limited.Tail(), whole.Tail());
      if (whole.Empty()) continue;
      ASSERT_EQ(limited.Value(), whole.Value().substr(0, kLimit));
      ASSERT_EQ(limited.Overlong(), whole.Value().size() > kLimit);
    }
  }
}

}  // namespace
}  // namespace qy
