#include "cli/typed_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qy::cli {
namespace {

// Each case's text comes in the pieces given, as reads of the standard input cut it.
TEST(TypedText, TextIsStoredAsTheKeysThatTypeIt) {
  struct Case {
    std::vector<std::string> pieces;
    std::string stored;
    size_t left_out;
  };
  const Case kCases[] = {
      {{"one\ntwo\n"}, "one\rtwo\r", 0},
      {{"dos\r\nmac\rend"}, "dos\rmac\rend", 0},
      {{"cut\r", "\nthere"}, "cut\rthere", 0},  // CR LF across two reads
      {{"\r\r\n\n"}, "\r\r\r", 0},              // empty lines stay
      {{"caf\xc3", "\xa9"}, "caf\x82", 0},      // é cut between two reads
      {{"\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94 \xe2\x80\xa6"}, "\"q\" - ...", 0},
      {{"tab\tback\x7f\x08"}, "tab\tback\x1d\x1d", 0},
      {{"\x1b\x1a", std::string(1, '\0')}, "", 3},    // Esc, Ctrl-Z, NUL store nothing
      {{"\xf0\x9f\x98\x80 \xe4\xb8\xad!"}, " !", 2},  // no form in code page 437
      {{"bad \xff\xfe end"}, "bad  end", 2},          // not UTF-8
      {{"half \xe2\x80"}, "half ", 2},                // cut off at the very end
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pieces[0]);
    TypedText typed(static_cast<locale_t>(0));
    std::string stored;
    for (const std::string& piece : c.pieces) typed.Add(piece, false, stored);
    typed.Add("", true, stored);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(typed.left_out(), c.left_out);
  }
}

}  // namespace
}  // namespace qy::cli
