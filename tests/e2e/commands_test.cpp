// The commands that read a diary outside its screens, on the real binary: entries typed
// through the writer come out of export as the writer showed them, search finds what
// was typed and not what was erased, and the diary's files stay exactly as they were.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "e2e/command_runs.h"
#include "e2e/diary_visits.h"
#include "e2e/pty_session.h"
#include "support/diary_texts.h"
#include "support/temp_dir.h"

namespace qy::e2e {
namespace {

const std::string kBackspace(xterm_keys::kBackspace);
const std::string kDigits =
    "0123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789";

TEST(CommandsTest, TypedEntriesExportAsTheWriterShowedThemAndSearchFindsWhatStayed) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  const std::string keys =
      std::string("Dear diary,\r") + kDigits + "abcde\r" + "I wrote" + kBackspace + kBackspace +
      kBackspace + "ite " + std::string(xterm_keys::kF1) + " café\f" + "after clear\r" + "secret" +
      kBackspace + kBackspace + kBackspace + kBackspace + kBackspace + kBackspace + "public";
  ASSERT_TRUE(Write(pty, "01-15-93", true, keys));
  ASSERT_TRUE(Write(pty, "12-31-92", true, "older, written later\r"));
  ASSERT_TRUE(QuitFromMenu(pty));
  const std::string before = Snapshot(pty.Dir());

  const std::string text =
      "Dear diary,\n" + kDigits + "\nabcde\nI write  ; café\nafter clear\npublic\n";
  Ran ran = Quillory(pty.Dir(), "export");
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_EQ(ran.out, "01-15-93\n\n" + text + "\n12-31-92\n\nolder, written later\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.terminal, "");

  ran = Quillory(pty.Dir(), "export --sorted --format=markdown");
  EXPECT_EQ(ran.out, "## 12-31-92\n\nolder, written later\n\n## 01-15-93\n\nDear diary,\\\n" +
                         kDigits + "\\\nabcde\\\nI write  ; café\\\nafter clear\\\npublic\n");
  ran = Quillory(pty.Dir(), "export --format=json 01-15-93");
  // The stored bytes as base64, as coreutils writes them.
  const std::string stored = RunIn(pty.Dir(), "base64 -w0 01-15-93 >\"$O\"").out;
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(ran.out, "[\n  {\"date\": \"01-15-93\", \"iso_date\": \"1993-01-15\", \"bytes\": \"" +
                         stored + "\", \"text\": \"Dear diary,\\n" + kDigits +
                         "\\nabcde\\nI write  ; café\\nafter clear\\npublic\\n\", \"size\": " +
                         std::to_string(pty.ReadFile("01-15-93")->size()) + "}\n]\n");
  ran = Quillory(pty.Dir(), "dates");
  EXPECT_EQ(ran.out, "01-15-93\n12-31-92\n");
  ran = Quillory(pty.Dir(), "dates --sorted");
  EXPECT_EQ(ran.out, "12-31-92\n01-15-93\n");

  struct Search {
    const char* arguments;
    int status;
    std::string out;
  };
  const Search kSearches[] = {
      {"search public", 0, "01-15-93:6:public\n"},
      {"search secret", 1, ""},  // erased with Backspace
      {"search wrote", 1, ""},   // half erased: "I wr" became "I write"
      {"search -i CAFÉ", 0, "01-15-93:4:I write  ; café\n"},
      {"search -E '^(after|older)'", 0,
       "01-15-93:5:after clear\n12-31-92:1:older, written later\n"},
      {"search -E '('", 2, ""},
      {"search", 2, ""},
  };
  for (const Search& search : kSearches) {
    SCOPED_TRACE(search.arguments);
    ran = Quillory(pty.Dir(), search.arguments);
    EXPECT_EQ(ran.status, ExitStatus::Exited(search.status)) << ran.err;
    EXPECT_EQ(ran.out, search.out);
  }
  EXPECT_EQ(Snapshot(pty.Dir()), before) << "a command changed the diary";
}

// The commands find files as the diary does: a folder from a DOS disk has upper-case
// names. A listed date without its file, and a date asked for that has none, are told
// while the rest is still exported.
TEST(CommandsTest, ADosFolderExportsAndMissingEntriesAreTold) {
  PtySession pty;
  pty.WriteFile("QYDATES.LST", "01-15-93\r\nab-cd-ef\r\n02-01-93\r\n\x1a");
  pty.WriteFile("01-15-93", "From DOS\r");
  pty.WriteFile("AB-CD-EF", "letters \x82");
  Ran ran = Quillory(pty.Dir(), "export");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.out, "01-15-93\n\nFrom DOS\n\nab-cd-ef\n\nletters é\n");
  EXPECT_EQ(ran.err, "quillory export: 02-01-93: listed, but it has no entry file\n");
  ran = Quillory(pty.Dir(), "export 03-03-03 01-15-93");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.out, "01-15-93\n\nFrom DOS\n");
  EXPECT_EQ(ran.err, "quillory export: 03-03-03: no entry for that date\n");
  ran = Quillory(pty.Dir(), "search -i DOS");
  EXPECT_EQ(ran.status, ExitStatus::Exited(2));  // an entry could not be read, as grep
  EXPECT_EQ(ran.out, "01-15-93:1:From DOS\n");
}

// Reads `date` in the diary at the menu, up to its last page; the page stays shown.
::testing::AssertionResult ReadEntry(PtySession& pty, const std::string& date) {
  if (auto dialog = ChooseDate(pty, 'r', date); !dialog) return dialog;
  return pty.WaitForText(22, 30, texts::kEndOfFile);
}

// A diary from a DOS disk whose entries hold typed Ctrl-Zs (byte 26), inside and at
// their ends. Reading, listing and the commands leave every file as it was; a visit that
// adds to an entry keeps every byte it held and is shown by the reader after them.
TEST(CommandsTest, OldCtrlZsInADosFolderHideAndLoseNothing) {
  PtySession pty;
  const std::string far = "A\x1a" + std::string(200, 'b');
  pty.WriteFile("QYDATES.LST", "01-15-93\r\n01-16-93\r\n01-17-93\r\n\x1a");
  pty.WriteFile("01-15-93",
                "abc\x1a"
                "defgh");
  pty.WriteFile("01-16-93", far);
  pty.WriteFile("01-17-93", "Closed\r\x1a");
  const std::string before = Snapshot(pty.Dir());

  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(ReadEntry(pty, "01-15-93"));
  EXPECT_EQ(pty.Text(3, 1, 10), "    abc   ");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  pty.Send("l");
  ASSERT_TRUE(pty.WaitForText(22, 30, texts::kLastPage));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  for (const char* command : {"dates", "export", "export --format=json", "search b"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Quillory(pty.Dir(), command).err, "");
  }
  // Export shows an inner 26 as its glyph; one that closes the file is its end.
  EXPECT_EQ(Quillory(pty.Dir(), "export 01-15-93 01-17-93").out,
            "01-15-93\n\nabc→defgh\n\n01-17-93\n\nClosed\n");
  EXPECT_EQ(Snapshot(pty.Dir()), before) << "reading changed the diary";

  ASSERT_TRUE(Write(pty, "01-15-93", false, "XY"));
  ASSERT_TRUE(Write(pty, "01-16-93", false, "XY"));
  ASSERT_TRUE(Write(pty, "01-17-93", false, "XY"));
  EXPECT_EQ(pty.ReadFile("01-15-93"),
            "abc\x10"
            "defghXY");
  EXPECT_EQ(pty.ReadFile("01-16-93"), "A\x10" + std::string(200, 'b') + "XY");
  EXPECT_EQ(pty.ReadFile("01-17-93"), "Closed\rXY");
  EXPECT_EQ(pty.ReadFile("QYDATES.LST"), "01-15-93\r\n01-16-93\r\n01-17-93\r\n\x1a");

  ASSERT_TRUE(ReadEntry(pty, "01-15-93"));
  EXPECT_EQ(pty.Text(3, 1, 16), "    abc►defghXY ");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  ASSERT_TRUE(ReadEntry(pty, "01-16-93"));
  // 4 columns of indent, A, the triangle, then 200 b: the XY end the third row.
  EXPECT_EQ(pty.Text(5, 1, 48), std::string(46, 'b') + "XY");
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));
  EXPECT_TRUE(QuitFromMenu(pty));
}

// An argument shown in a message never reaches the terminal as a control sequence: its
// control characters come out as the glyphs text from the diary's files shows, a byte
// that is not valid UTF-8 as \x and its hex digits, and such an argument is told so.
TEST(CommandsTest, ArgumentsInMessagesAreShownSafely) {
  PtySession pty;
  struct Case {
    const char* arguments;  // for sh; printf makes the bytes
    int status;
    const char* err;
  };
  const Case kCases[] = {
      {"export \"$(printf '\\033[31mX')\"", 1,
       "quillory export: '←[31mX' is not a date: mm-dd-yy (03-05-93) or YYYY-MM-DD "
       "(1993-03-05)\n"},
      {"export \"$(printf 'caf\\351')\"", 1,
       "quillory export: 'caf\\xE9': not valid text in the locale's character set\n"},
      {"\"$(printf '\\033[2J')\"", 2, "quillory: unknown command '←[2J'; try 'quillory --help'\n"},
      {"-C \"$(printf '\\033]0;x\\007')\" dates", 1,
       "quillory: ←]0;x•: No such file or directory\n"},
      {"dates \"$(printf -- '--\\302\\233x')\"", 2,
       "quillory dates: unknown option '--\\u009Bx'; try 'quillory --help'\n"},
      {"search x \"$(printf '\\177')\"", 2,
       "quillory search: unexpected argument '⌂'; try 'quillory --help'\n"},
      {"search \"$(printf '\\377')\"", 2,
       "quillory search: the pattern is not valid text in the locale's character set\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Ran ran = Quillory(pty.Dir(), c.arguments);
    EXPECT_EQ(ran.status, ExitStatus::Exited(c.status));
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(ran.terminal, "");
  }
  const Ran ran = Quillory(pty.Dir(), "search -E \"$(printf '(\\033')\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(2));
  EXPECT_TRUE(ran.err.starts_with("quillory search: invalid pattern: ")) << ran.err;
  EXPECT_EQ(ran.err.find('\x1b'), std::string::npos) << ran.err;
}

// Entries that are no readable file say what they are: a FIFO (never waited on), a
// device, a folder, a link leading out of the folder, and names no file can have.
TEST(CommandsTest, EntriesThatAreNoFileSayWhatTheyAre) {
  PtySession pty;
  const test::TempDir outside("qy-outside");
  pty.WriteFile("qydates.lst",
                "01-01-93\r\n01-02-93\r\n01-03-93\r\n01-04-93\r\n.\r\n..\r\n01-05-93\r\n");
  ASSERT_EQ(mkfifo((pty.Dir() + "/01-01-93").c_str(), 0600), 0);
  WriteFile(outside.PathOf("t"), "outside");
  ASSERT_EQ(symlink(outside.PathOf("t").c_str(), (pty.Dir() + "/01-02-93").c_str()), 0);
  std::filesystem::create_directory(pty.Dir() + "/01-03-93");
  const bool device = mknod((pty.Dir() + "/01-04-93").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  pty.WriteFile("01-05-93", "plain");
  std::string told;
  for (const char* date : {"01-01-93: not a regular file",
                           "01-02-93: refused: a link leading "
                           "out of the diary's folder",
                           "01-03-93: a folder, not a file"}) {
    told += std::string("quillory export: ") + date + "\n";
  }
  told += device ? "quillory export: 01-04-93: not a regular file\n"
                 : "quillory export: 01-04-93: listed, but it has no entry file\n";
  told +=
      "quillory export: .: not a name an entry file can have\n"
      "quillory export: ..: not a name an entry file can have\n";
  Ran ran = Quillory(pty.Dir(), "export");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.out, "01-05-93\n\nplain\n");
  EXPECT_EQ(ran.err, told);
  ran = Quillory(pty.Dir(), "search plain");
  EXPECT_EQ(ran.status, ExitStatus::Exited(2));
  EXPECT_EQ(ran.out, "01-05-93:1:plain\n");
  EXPECT_NE(ran.err.find("quillory search: 01-02-93: refused: a link leading out of the "
                         "diary's folder\n"),
            std::string::npos)
      << ran.err;

  // The index itself.
  std::filesystem::remove(pty.Dir() + "/qydates.lst");
  ASSERT_EQ(symlink(outside.PathOf("t").c_str(), (pty.Dir() + "/qydates.lst").c_str()), 0);
  ran = Quillory(pty.Dir(), "dates");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.err,
            "quillory dates: qydates.lst: refused: a link leading out of the diary's folder\n");
  std::filesystem::remove(pty.Dir() + "/qydates.lst");
  ASSERT_EQ(mkfifo((pty.Dir() + "/qydates.lst").c_str(), 0600), 0);
  ran = Quillory(pty.Dir(), "dates");
  EXPECT_EQ(ran.err, "quillory dates: qydates.lst: not a regular file\n");
}

// Ignoring case, a plain pattern finds what the extended one finds, also for letters
// whose other case code page 437 lacks.
TEST(CommandsTest, PlainAndExtendedSearchesAgreeOnCase) {
  PtySession pty;
  pty.WriteFile("qydates.lst", "01-15-93\r\n");
  pty.WriteFile("01-15-93",
                "\xa0ngel \xe6m stra\xe1"
                "e");  // ángel µm straße
  const std::string line = "01-15-93:1:ángel µm straße\n";
  for (const char* pattern : {"ÁNGEL", "Μm", "μM", "STRAẞE", "µ"}) {
    for (const char* form : {"-i", "-i -E"}) {
      SCOPED_TRACE(std::string(form) + " " + pattern);
      const Ran ran = Quillory(pty.Dir(), std::string("search ") + form + " '" + pattern + "'");
      EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
      EXPECT_EQ(ran.out, line);
    }
  }
  EXPECT_EQ(Quillory(pty.Dir(), "search 'ÁNGEL'").status, ExitStatus::Exited(1));
}

TEST(CommandsTest, TheDirectoryOptionNamesTheDiary) {
  PtySession pty;
  std::filesystem::create_directory(pty.Dir() + "/diary");
  WriteFile(pty.Dir() + "/diary/qydates.lst", "05-05-05\r\n");
  WriteFile(pty.Dir() + "/diary/05-05-05", "elsewhere");
  WriteFile(pty.Dir() + "/plain", "");
  Ran ran = Quillory(pty.Dir(), "-C diary export");
  EXPECT_EQ(ran.out, "05-05-05\n\nelsewhere\n");
  ran = Quillory(pty.Dir(), "--directory=diary search where");
  EXPECT_EQ(ran.out, "05-05-05:1:elsewhere\n");
  // QUILLORY_DIR names it when -C does not; -C wins; empty is unset.
  WriteFile(pty.Dir() + "/qydates.lst", "06-06-06\r\n");
  WriteFile(pty.Dir() + "/06-06-06", "here");
  struct FromEnvironment {
    const char* script;
    const char* out;
  };
  const FromEnvironment kEnvironment[] = {
      {"QUILLORY_DIR=diary exec \"$Q\" dates", "05-05-05\n"},
      {"QUILLORY_DIR=\"$PWD/diary\" exec \"$Q\" export", "05-05-05\n\nelsewhere\n"},
      {"QUILLORY_DIR=diary exec \"$Q\" -C . dates", "06-06-06\n"},
      {"QUILLORY_DIR= exec \"$Q\" dates", "06-06-06\n"},
  };
  for (const FromEnvironment& from : kEnvironment) {
    SCOPED_TRACE(from.script);
    ran = RunIn(pty.Dir(), std::string(from.script) + " >\"$O\" 2>\"$E\" </dev/null");
    EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
    EXPECT_EQ(ran.out, from.out);
  }
  ran = RunIn(pty.Dir(), "QUILLORY_DIR=missing exec \"$Q\" dates 2>\"$E\"");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_EQ(ran.err, "quillory: missing: No such file or directory\n");

  // A missing folder, or a file: one line, status 1, and the terminal untouched, for
  // the diary itself as for a command.
  for (const char* arguments : {"-C missing", "-C missing dates", "--directory=plain"}) {
    SCOPED_TRACE(arguments);
    PtySession at_terminal;
    const std::string script =
        "cd \"$1\" && exec \"$0\" " + std::string(arguments) + " 2>\"$2/err\"";
    ASSERT_TRUE(
        at_terminal.Start({"/bin/sh", "-c", script, QY_BINARY, pty.Dir(), at_terminal.Dir()}));
    EXPECT_EQ(at_terminal.WaitExit(), ExitStatus::Exited(1));
    EXPECT_EQ(at_terminal.Raw(), "");
    const std::string err = at_terminal.ReadFile("err").value_or("");
    EXPECT_TRUE(err == "quillory: missing: No such file or directory\n" ||
                err == "quillory: plain: Not a directory\n")
        << err;
  }
}

// The diary itself keeps its files in the directory that -C names.
TEST(CommandsTest, TheDiaryWritesInTheDirectoryTheOptionNames) {
  PtySession pty;
  std::filesystem::create_directory(pty.Dir() + "/diary");
  ASSERT_TRUE(StartAtMenu(pty, {QY_BINARY, "-C", "diary"}));
  ASSERT_TRUE(Write(pty, "06-01-94", true, "kept apart"));
  EXPECT_EQ(pty.ReadFile("diary/06-01-94"), "kept apart");
  EXPECT_EQ(pty.ReadFile("diary/qydates.lst"), "06-01-94\r\n");
  EXPECT_FALSE(pty.ReadFile("qydates.lst").has_value());
}

// ... and so in the directory that QUILLORY_DIR names, without -C.
TEST(CommandsTest, TheDiaryWritesInTheDirectoryTheEnvironmentNames) {
  PtySession pty;
  std::filesystem::create_directory(pty.Dir() + "/diary");
  pty.SetEnv("QUILLORY_DIR", "diary");
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(Write(pty, "06-01-94", true, "kept apart"));
  EXPECT_EQ(pty.ReadFile("diary/06-01-94"), "kept apart");
  EXPECT_FALSE(pty.ReadFile("qydates.lst").has_value());
}

// A reader that stops early ends the command quietly; a full disk is told.
TEST(CommandsTest, PipesAndWriteErrors) {
  PtySession pty;
  std::string index;
  for (int day = 1; day <= 28; ++day) {
    const std::string date = "02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-93";
    index += date + "\r\n";
    pty.WriteFile(date, std::string(200000, 'x'));
  }
  pty.WriteFile("qydates.lst", index);
  Ran ran = RunIn(pty.Dir(), "(\"$Q\" export 2>\"$E\"; echo $? >\"$X\") | head -1 >\"$O\"");
  EXPECT_EQ(ran.out, "02-01-93\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.extra, "0\n");

  struct Full {
    const char* arguments;
    int status;
    const char* err;
  };
  const Full kFull[] = {
      {"export", 1, "quillory export: write error: No space left on device\n"},
      {"dates", 1, "quillory dates: write error: No space left on device\n"},
      {"search x", 2, "quillory search: write error: No space left on device\n"},
  };
  for (const Full& full : kFull) {
    SCOPED_TRACE(full.arguments);
    ran = RunIn(pty.Dir(), "exec \"$Q\" " + std::string(full.arguments) + " >/dev/full 2>\"$E\"");
    EXPECT_EQ(ran.status, ExitStatus::Exited(full.status));
    EXPECT_EQ(ran.err, full.err);
  }
}

// Nothing to read, or nothing that makes sense: no crash, no output that is not there.
TEST(CommandsTest, NoIndexAnEmptyOneAndGarbage) {
  PtySession pty;
  for (const char* command : {"dates", "export", "export --format=json"}) {
    SCOPED_TRACE(command);
    const Ran ran = Quillory(pty.Dir(), command);
    EXPECT_EQ(ran.status, ExitStatus::Exited(0));
    EXPECT_EQ(ran.out, std::string(command) == "export --format=json" ? "[]\n" : "");
    EXPECT_EQ(ran.err, "");
  }
  EXPECT_EQ(Quillory(pty.Dir(), "search x").status, ExitStatus::Exited(1));
  EXPECT_FALSE(pty.ReadFile("qydates.lst").has_value()) << "a command created the index";

  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  pty.WriteFile("qydates.lst", garbage);
  const Ran ran = Quillory(pty.Dir(), "export --format=json");
  EXPECT_EQ(ran.status, ExitStatus::Exited(1));
  EXPECT_TRUE(ran.out.starts_with("[") && ran.out.ends_with("]\n")) << ran.out;
  EXPECT_EQ(Quillory(pty.Dir(), "dates").status, ExitStatus::Exited(0));
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for itself: no limit fits it.
constexpr char kAddressLimit[] = "";
#else
constexpr char kAddressLimit[] = "ulimit -v 80000 && ";
#endif

// An index with a name far longer than any date (30 MB and no line end): the commands
// hold only its first bytes, run within an address space a copy of it would not fit
// in, and tell it once, shortened.
TEST(CommandsTest, AnOverlongNameInTheIndexIsToldOnceAndNeverHeld) {
  PtySession pty;
  pty.WriteFile("qydates.lst", "01-15-93\r\n" + std::string(30'000'000, '7'));
  pty.WriteFile("01-15-93", "hi");
  const std::string told =
      ": qydates.lst: a name too long for a date, left out: '" + std::string(24, '7') + "...'\n";
  struct Case {
    const char* command;
    int status;
    const char* out;
  };
  const Case kCases[] = {
      {"dates", 1, "01-15-93\n"},
      {"dates --sorted", 1, "01-15-93\n"},
      {"export", 1, "01-15-93\n\nhi\n"},
      {"search hi", 2, "01-15-93:1:hi\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    const std::string word = std::string(c.command).substr(0, std::string(c.command).find(' '));
    const Ran ran = RunIn(pty.Dir(), std::string(kAddressLimit) + "exec \"$Q\" " + c.command +
                                         " >\"$O\" 2>\"$E\" </dev/null");
    EXPECT_EQ(ran.status, ExitStatus::Exited(c.status));
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, "quillory " + word + told);
  }
}

// A diary that cannot be written to reads as any other, and a diary that is open in
// the writer, its entry held by it, can be read beside it.
TEST(CommandsTest, AReadOnlyDiaryAndOneInUse) {
  PtySession pty;
  ASSERT_TRUE(StartAtMenu(pty));
  ASSERT_TRUE(Write(pty, "07-04-76", true, "first visit"));
  ASSERT_TRUE(ChooseDate(pty, 'w', "07-04-76"));
  ASSERT_TRUE(pty.WaitForText(22, 23, texts::kEnterTextNow));
  pty.Send(" and more");
  pty.Settle();

  Ran ran = Quillory(pty.Dir(), "export");
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_TRUE(ran.out.starts_with("07-04-76\n\nfirst visit")) << ran.out;

  pty.SendKeys({xterm_keys::kEsc});
  ASSERT_TRUE(pty.WaitForText(12, 33, texts::kFileSaved));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitForText(16, 25, texts::kMenuPrompt));

  chmod((pty.Dir() + "/07-04-76").c_str(), 0444);
  chmod((pty.Dir() + "/qydates.lst").c_str(), 0444);
  chmod(pty.Dir().c_str(), 0555);
  const std::string before = Snapshot(pty.Dir());
  ran = Quillory(pty.Dir(), "export");
  EXPECT_EQ(ran.status, ExitStatus::Exited(0)) << ran.err;
  EXPECT_EQ(ran.out, "07-04-76\n\nfirst visit and more\n");
  EXPECT_EQ(Quillory(pty.Dir(), "search more").out, "07-04-76:1:first visit and more\n");
  EXPECT_EQ(Snapshot(pty.Dir()), before);
  chmod(pty.Dir().c_str(), 0755);
}

}  // namespace
}  // namespace qy::e2e
