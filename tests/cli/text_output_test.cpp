#include "cli/text_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "console/cp437.h"
#include "support/skip.h"

namespace qy::cli {
namespace {

// Reads back the content of a JSON string (without its quotes): the escapes a JSON
// reader knows, and a failure for anything a JSON string may not hold as it is.
::testing::AssertionResult JsonStringContent(const std::string& json, std::string& utf8) {
  utf8.clear();
  for (size_t at = 0; at < json.size(); ++at) {
    const auto byte = static_cast<unsigned char>(json[at]);
    if (byte < 0x20) return ::testing::AssertionFailure() << "raw control byte at " << at;
    if (byte == '"') return ::testing::AssertionFailure() << "bare quote at " << at;
    if (byte != '\\') {
      utf8.push_back(json[at]);
      continue;
    }
    if (++at == json.size()) return ::testing::AssertionFailure() << "lone backslash";
    switch (json[at]) {
      case '"':
      case '\\':
      case '/':
        utf8.push_back(json[at]);
        break;
      case 'n':
        utf8.push_back('\n');
        break;
      case 'u': {
        if (at + 4 >= json.size()) return ::testing::AssertionFailure() << "short \\u";
        const unsigned long unit = std::stoul(json.substr(at + 1, 4), nullptr, 16);
        AppendUtf8(utf8, static_cast<char32_t>(unit));
        at += 4;
        break;
      }
      default:
        return ::testing::AssertionFailure() << "unknown escape \\" << json[at];
    }
  }
  // What is left must be well-formed UTF-8.
  for (size_t at = 0; at < utf8.size();) {
    if (!NextCodePoint(utf8, at)) return ::testing::AssertionFailure() << "bad UTF-8";
  }
  return ::testing::AssertionSuccess();
}

std::string EveryByte() {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  return all;
}

// Every byte an entry or a date can hold, in either kind of character set: a valid JSON
// string that reads back as the glyphs the screen shows (code 0 as a blank).
TEST(Charset, JsonHoldsEveryByteAsItsGlyph) {
  std::string expected;
  for (int code = 0; code < 256; ++code) {
    AppendUtf8(expected, code == 0 ? U' ' : GlyphOf(static_cast<uint8_t>(code)));
  }
  locale_t ascii = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(ascii, static_cast<locale_t>(0));
  for (const Charset& charset : {Charset::Utf8(), Charset(ascii)}) {
    SCOPED_TRACE(charset.utf8() ? "UTF-8" : "ASCII");
    std::string json;
    charset.AppendJson(json, EveryByte());
    std::string content;
    ASSERT_TRUE(JsonStringContent(json, content)) << json;
    EXPECT_EQ(content, expected);
    if (!charset.utf8()) {
      for (char byte : json) EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
    }
  }
  freelocale(ascii);
}

TEST(Charset, TextIsTheGlyphsOrTheirStandIns) {
  locale_t ascii = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(ascii, static_cast<locale_t>(0));
  struct Case {
    std::string cp437;
    std::string utf8;
    std::string ascii;
  };
  const Case kCases[] = {
      {"plain text", "plain text", "plain text"}, {"caf\x82", "café", "cafe"},
      {"\x03 \xc9\xcd\xbb", "♥ ╔═╗", "* +=+"},    {std::string("F1\0;", 4), "F1 ;", "F1 ;"},
      {"\x1a\x7f\xff", "→⌂\u00a0", ">^ "},
  };
  for (const Case& c : kCases) {
    std::string utf8, plain;
    Charset::Utf8().Append(utf8, c.cp437);
    Charset(ascii).Append(plain, c.cp437);
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(plain, c.ascii);
  }
  freelocale(ascii);
}

TEST(Output, TellsAClosedPipeFromAFailedWrite) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  signal(SIGPIPE, SIG_IGN);
  Output to_pipe(pipe_ends[1]);
  to_pipe.Write("text");
  EXPECT_THROW(to_pipe.Flush(), OutputClosed);
  EXPECT_NO_THROW(to_pipe.Flush());  // nothing more is tried
  close(pipe_ends[1]);

  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) QY_SKIP() << "no /dev/full";
  Output to_full(full);
  to_full.Write("text");
  try {
    to_full.Flush();
    ADD_FAILURE() << "the write to /dev/full succeeded";
  } catch (const OutputFailed& failure) {
    EXPECT_EQ(failure.error(), ENOSPC);
  }
  close(full);
}

}  // namespace
}  // namespace qy::cli
