// The command line on the real binary: --help and --version answer without a terminal,
// anything not understood is refused on standard error with status 2, and none of them
// sends the terminal a single byte of its own.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "e2e/pty_session.h"

namespace qy::e2e {
namespace {

TEST(CommandLineTest, OptionsAnswerWithoutStartingTheDiary) {
  struct Case {
    const char* arguments;  // and redirections, for sh
    int status;
    const char* out_starts;  // nullptr: no "out" file
    const char* err_starts;
  };
  const Case kCases[] = {
      {"--help </dev/null >out 2>err", 0, "Usage: quillory [OPTION]...\n", ""},
      {"-h </dev/null >out 2>err", 0, "Usage: quillory [OPTION]...\n", ""},
      {"--version </dev/null >out 2>err", 0, "quillory 2.01\n", ""},
      {"-V </dev/null >out 2>err", 0, "quillory 2.01\n", ""},
      {"-x </dev/null >out 2>err", 2, "", "quillory: unknown option '-x'; try 'quillory --help'\n"},
      {"--colour >out 2>err", 2, "",
       "quillory: unknown option '--colour'; try 'quillory --help'\n"},
      {"today 2>err", 2, nullptr, "quillory: unknown command 'today'; try 'quillory --help'\n"},
      {"--help >/dev/full 2>err", 1, nullptr, "quillory: write error: No space left on device\n"},
      {"-V >/dev/full 2>err", 1, nullptr, "quillory: write error: No space left on device\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    PtySession pty;
    ASSERT_TRUE(pty.Start({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.arguments, QY_BINARY}));
    EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(c.status));
    EXPECT_EQ(pty.Raw(), "") << "the program wrote to the terminal";
    const std::optional<std::string> err = pty.ReadFile("err");
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(*err, c.err_starts);
    const std::optional<std::string> out = pty.ReadFile("out");
    if (c.out_starts == nullptr) {
      EXPECT_FALSE(out.has_value());
    } else {
      ASSERT_TRUE(out.has_value());
      EXPECT_TRUE(out->starts_with(c.out_starts)) << *out;
      if (c.status != 0) {
        EXPECT_EQ(*out, "");
      }
    }
  }
}

// At a terminal, --help is plain text on it: no set-up, no screen, no colours.
TEST(CommandLineTest, HelpAtATerminalIsPlainText) {
  PtySession pty;
  ASSERT_TRUE(pty.Start({QY_BINARY, "--help"}));
  EXPECT_EQ(pty.WaitExit(), ExitStatus::Exited(0));
  EXPECT_TRUE(pty.Raw().starts_with("Usage: quillory [OPTION]...\r\n")) << pty.Raw();
  EXPECT_EQ(pty.Raw().find('\x1b'), std::string::npos) << pty.Raw();
  EXPECT_EQ(pty.TerminalLeftChanged(), "");
}

}  // namespace
}  // namespace qy::e2e
