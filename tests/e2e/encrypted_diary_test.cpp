// The encrypted diary on the real binary: encrypt and decrypt asking on the terminal
// (the typed passphrase never shown), the text nowhere in the folder while it is
// sealed, export and search with --passphrase-fd giving what the plain diary gave, and
// the diary's own screens refusing to open it rather than adding plain text to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/pty_session.h"

namespace qy::e2e {
namespace {

struct Ran {
  ExitStatus status;
  std::string out;
  std::string err;
  std::string terminal;
};

// Runs `script` under sh in `dir`, with $Q the program and $O, $E files for its output
// and errors (kept apart from the diary); `typed` is typed at each prompt in turn. The
// shell keeps the terminal open while the program, its output sent elsewhere, opens
// /dev/tty itself.
Ran RunIn(const std::string& dir, const std::string& script,
          const std::vector<std::pair<std::string, std::string>>& typed = {}) {
  PtySession pty;
  Ran ran;
  const std::string setup = "Q=\"$0\"; O=\"$2/out\"; E=\"$2/err\"; cd \"$1\" && ";
  EXPECT_TRUE(pty.Start({"/bin/sh", "-c", setup + script, QY_BINARY, dir, pty.Dir()}));
  size_t seen = 0;
  for (const auto& [prompt, answer] : typed) {
    EXPECT_TRUE(
        pty.WaitFor([&] { return pty.Raw().find(prompt, seen) != std::string::npos; }, prompt));
    seen = pty.Raw().find(prompt, seen) + prompt.size();
    pty.Send(answer + "\r");
  }
  ran.status = pty.WaitExit();
  ran.out = pty.ReadFile("out").value_or("(none)");
  ran.err = pty.ReadFile("err").value_or("(none)");
  ran.terminal = pty.Raw();
  return ran;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every file of the folder, read whole, in one string.
std::string AllBytes(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) all += Read(entry.path());
  return all;
}

TEST(EncryptedDiaryTest, EncryptReadAndDecryptOnTheRealBinary) {
  PtySession home;  // a folder of its own for the diary
  const std::string dir = home.Dir() + "/diary";
  std::filesystem::create_directory(dir);
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  put("qydates.lst", "01-15-93\r\n01-16-93\r\n");
  put("01-15-93", "Meet Anna at the lighthouse\rbring the green ribbon");
  put("01-16-93", "A quiet day\x1d\x1dY.");
  const std::string plain_bytes = AllBytes(dir);
  const Ran plain = RunIn(dir, "\"$Q\" export >\"$O\" 2>\"$E\"; \"$Q\" search -i RIBBON >>\"$O\"");
  ASSERT_EQ(plain.err, "");

  const std::string passphrase = "violet kettle 42";
  Ran ran = RunIn(dir, "\"$Q\" encrypt >\"$O\" 2>\"$E\"",
                  {{"New passphrase: ", passphrase}, {"again: ", passphrase}});
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_EQ(ran.out, "2 entries sealed; the diary is encrypted\n");
  EXPECT_NE(ran.terminal.find("a forgotten passphrase means the text is gone"), std::string::npos);
  EXPECT_EQ(ran.terminal.find(passphrase), std::string::npos);  // never echoed
  for (const char* text : {"lighthouse", "ribbon", "quiet", passphrase.c_str()}) {
    EXPECT_EQ(AllBytes(dir).find(text), std::string::npos) << text;
  }

  // A script gives the passphrase on a descriptor; the output is the plain diary's.
  std::ofstream(home.Dir() + "/pass") << passphrase << "\n";
  ran = RunIn(dir, "P='" + home.Dir() +
                       "/pass'; \"$Q\" --passphrase-fd 3 export 3<\"$P\" >\"$O\" 2>\"$E\"; "
                       "\"$Q\" --passphrase-fd=3 search -i RIBBON 3<\"$P\" >>\"$O\"");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, plain.out);
  // The index needs no key: dates asks nothing.
  ran = RunIn(dir, "exec \"$Q\" dates >\"$O\" 2>\"$E\" </dev/null");
  EXPECT_EQ(ran.out, "01-15-93\n01-16-93\n");
  // A wrong passphrase from a script: one try, exit 1, nothing written.
  const std::string sealed_bytes = AllBytes(dir);
  ran = RunIn(dir, "echo wrong | exec \"$Q\" --passphrase-fd 0 export >\"$O\" 2>\"$E\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.err, "quillory export: wrong passphrase\n");
  EXPECT_EQ(ran.out, "");
  // The screens do not open it (they would append plain text to sealed entries).
  ran = RunIn(dir, "exec \"$Q\" 2>\"$E\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_NE(ran.err.find("this diary is encrypted"), std::string::npos) << ran.err;
  EXPECT_EQ(AllBytes(dir), sealed_bytes);

  ran = RunIn(dir, "\"$Q\" decrypt >\"$O\" 2>\"$E\"",
              {{"Passphrase: ", "not it"}, {"Passphrase: ", passphrase}});
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_NE(ran.terminal.find("Wrong passphrase; try again."), std::string::npos);
  EXPECT_EQ(ran.out, "2 entries opened; the diary is plain again\n");
  EXPECT_EQ(AllBytes(dir), plain_bytes);
}

}  // namespace
}  // namespace qy::e2e
