// The encrypted diary through the commands: encrypt, decrypt and passphrase cut off at
// every file call (every entry stays whole in its old form or its new, and the next
// run finishes or takes the conversion back), the reading commands on sealed entries
// (the same output as the plain twin; a damaged entry shown up to the damage; a torn
// end), and the passphrase's tries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/diary_conversion.h"
#include "cli/passphrase_input.h"
#include "platform/posix_file_system.h"
#include "seal/key_file.h"
#include "seal/sealed_entry.h"
#include "support/command_capture.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace qy::cli {
namespace {

// Passphrases given in turn, as the terminal (asking twice for a new one) or a script.
class ScriptedPassphrases : public PassphraseInput {
 public:
  ScriptedPassphrases(std::vector<std::string> lines, bool terminal)
      : lines_(lines.begin(), lines.end()), terminal_(terminal) {}
  bool Read(const std::string&, seal::Passphrase& passphrase, std::string& problem) override {
    ++reads;
    if (lines_.empty()) {
      problem = "no passphrase given";
      return false;
    }
    passphrase.Clear();
    for (char c : lines_.front()) passphrase.Add(c);
    lines_.pop_front();
    return true;
  }
  void Tell(const std::string& line) override { told += line + "\n"; }
  bool Confirms() const override { return terminal_; }
  int reads = 0;
  std::string told;

 private:
  std::deque<std::string> lines_;
  bool terminal_;
};

std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(QY_TEST_DATA) + "/sealed/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The text a sealed file opens to, or none when it does not open whole.
std::optional<std::string> Opened(const seal::Secret& key, const std::string& date,
                                  const std::string& file) {
  std::string text;
  seal::EntryUnsealer unsealer(key, date, [&](std::string_view got) { text.append(got); });
  unsealer.Feed(file);
  if (unsealer.Finish() != seal::EntryEnd::Whole) return std::nullopt;
  return text;
}

const std::map<std::string, std::string> kPlainEntries = {
    {"03-05-93", "Dear diary,\rit rained."},
    {"03-06-93", std::string(70000, 'x') + "\x1d!"},  // more than one message
    {"03-07-93", ""},                                 // an empty entry
    {"12-31-92", "not in the index"},                 // a file the writer would append to
};

class EncryptedDiary : public ::testing::Test {
 protected:
  void PutPlainDiary() {
    for (const auto& [date, text] : kPlainEntries) temp_.Put(date, text);
    temp_.Put("qydates.lst", "03-05-93\r\n03-06-93\r\n03-07-93\r\n03-08-93\r\n");  // 08: no file
    temp_.Put("notes.txt", "not an entry");
  }

  // The fixture diary, whose key file opens at the smallest cost.
  void PutFixtureDiary() {
    temp_.Put("qykey.dat", ReadData("qykey.dat"));
    temp_.Put("03-05-93", ReadData("03-05-93"));
    temp_.Put("qydates.lst", "03-05-93\r\n");
  }

  int Run(const std::vector<std::string>& arguments, PassphraseInput* passphrase, std::string& out,
          std::string& err) {
    PosixFileSystem fs(temp_.path());
    return test::RunCaught(temp_.path(), out, err, [&](Output& output, std::FILE* err_file) {
      CommandContext context{fs, output, err_file, Charset::Utf8()};
      context.passphrase = passphrase;
      return RunDiaryCommand(arguments, context);
    });
  }

  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : temp_.Names()) files[name] = *temp_.Get(name);
    return files;
  }

  // Every entry whole: its plain text, or sealed and opening to it; `sealed` tells
  // which form each must be in (none: either).
  void ExpectEntriesWhole(const seal::Secret& key, std::optional<bool> sealed) {
    for (const auto& [date, text] : kPlainEntries) {
      const std::string file = temp_.Get(date).value_or("(missing)");
      const std::optional<std::string> opened = Opened(key, date, file);
      const bool is_plain = file == text;  // a sealed file is never its own text
      EXPECT_TRUE(is_plain || opened == text) << date;
      if (sealed) {
        EXPECT_EQ(!is_plain, *sealed) << date;
      }
    }
    EXPECT_EQ(temp_.Get("notes.txt"), "not an entry");
    EXPECT_EQ(temp_.Get("qydates.lst"), "03-05-93\r\n03-06-93\r\n03-07-93\r\n03-08-93\r\n");
  }

  void ExpectNothingLeftOver() {
    for (const std::string& name : temp_.Names()) {
      EXPECT_FALSE(name.ends_with(".qyt")) << name;
      EXPECT_NE(name, "qyconv.jnl");
    }
  }

  void ExpectTheNextRunFinishes(FileSystem& fs, const seal::Secret& key);

  test::TempDir temp_{"qy-encrypted"};
};

// The next run after a cut-off conversion, as every command that reads entries does it.
void NextRun(FileSystem& fs, const seal::Secret& key) {
  DiaryState state = ReadDiaryState(fs);
  ASSERT_EQ(state.problem, "");
  if (state.journal_torn || (state.cut_off && !state.encrypted)) {
    EXPECT_EQ(DropJournal(fs), "");
    return;
  }
  if (!state.cut_off) return;
  ConversionReport report;
  EXPECT_EQ(Convert(fs, *state.cut_off, key, std::nullopt, report), "");
}

// After a conversion cut off anywhere: every entry whole in one form or the other; the
// next run finishes (or takes back) the conversion, every entry then in the form it
// ends in, and nothing of the conversion left behind.
void EncryptedDiary::ExpectTheNextRunFinishes(FileSystem& fs, const seal::Secret& key) {
  ExpectEntriesWhole(key, std::nullopt);
  NextRun(fs, key);
  const DiaryState after = ReadDiaryState(fs);
  EXPECT_FALSE(after.cut_off);
  ExpectEntriesWhole(key, after.encrypted);
  ExpectNothingLeftOver();
}

TEST_F(EncryptedDiary, EncryptCutOffAtAnyFileCallLeavesEntriesWholeAndTheNextRunFinishes) {
  const seal::Secret key = seal::NewDataKey();
  const std::string key_file = seal::MakeKeyFile("pw", key, seal::CheapestKeyCost());
  bool finished = false;
  for (int calls = 0; !finished; ++calls) {
    SCOPED_TRACE("cut off after " + std::to_string(calls) + " file calls");
    for (const std::string& name : temp_.Names()) std::filesystem::remove(temp_.PathOf(name));
    PutPlainDiary();
    PosixFileSystem posix(temp_.path());
    {
      FaultyFileSystem limited(posix);
      limited.LimitCalls(calls);
      try {
        ConversionReport report;
        EXPECT_EQ(Convert(limited, Conversion::Encrypt, key, std::string_view(key_file), report),
                  "");
        finished = true;
        EXPECT_EQ(report.converted, 4);
      } catch (const test::Runaway&) {
      }
    }
    ExpectTheNextRunFinishes(posix, key);
    ASSERT_LT(calls, 400);
  }
}

TEST_F(EncryptedDiary, DecryptCutOffAtAnyFileCallLeavesEntriesWholeAndTheNextRunFinishes) {
  const seal::Secret key = seal::NewDataKey();
  const std::string key_file = seal::MakeKeyFile("pw", key, seal::CheapestKeyCost());
  bool finished = false;
  for (int calls = 0; !finished; ++calls) {
    SCOPED_TRACE("cut off after " + std::to_string(calls) + " file calls");
    for (const std::string& name : temp_.Names()) std::filesystem::remove(temp_.PathOf(name));
    PutPlainDiary();
    PosixFileSystem posix(temp_.path());
    ConversionReport report;
    ASSERT_EQ(Convert(posix, Conversion::Encrypt, key, std::string_view(key_file), report), "");
    {
      FaultyFileSystem limited(posix);
      limited.LimitCalls(calls);
      try {
        EXPECT_EQ(Convert(limited, Conversion::Decrypt, key, std::nullopt, report), "");
        finished = true;
      } catch (const test::Runaway&) {
      }
    }
    ExpectTheNextRunFinishes(posix, key);
    ASSERT_LT(calls, 400);
  }
}

TEST_F(EncryptedDiary, ReadingCommandsGiveWhatThePlainTwinGives) {
  const std::string text = "Dear diary,\r\nit rained all day.\r\nLater: sunx\x1d!";
  temp_.Put("qydates.lst", "03-05-93\r\n");
  temp_.Put("03-05-93", text);
  std::string plain_export, plain_json, plain_search, err;
  ASSERT_EQ(Run({"export"}, nullptr, plain_export, err), 0);
  ASSERT_EQ(Run({"export", "--format=json"}, nullptr, plain_json, err), 0);
  ASSERT_EQ(Run({"search", "-i", "SUN"}, nullptr, plain_search, err), 0);

  PutFixtureDiary();  // the same text, sealed
  ScriptedPassphrases script(
      {"correct horse battery", "correct horse battery", "correct horse battery"}, false);
  std::string out;
  EXPECT_EQ(Run({"export"}, &script, out, err), 0);
  EXPECT_EQ(out, plain_export);
  EXPECT_EQ(err, "");
  EXPECT_EQ(Run({"export", "--format=json"}, &script, out, err), 0);
  EXPECT_EQ(out, plain_json);
  EXPECT_EQ(Run({"search", "-i", "SUN"}, &script, out, err), 0);
  EXPECT_EQ(out, plain_search);
  EXPECT_EQ(script.reads, 3);
}

TEST_F(EncryptedDiary, DamagedEntryShowsItsTextUpToTheDamageAndTornEndIsTold) {
  PutFixtureDiary();
  const std::string whole = ReadData("03-05-93");
  // The second visit's stream starts at 98: its first message is altered.
  std::string damaged = whole;
  damaged[98 + 28 + 10] ^= 1;
  temp_.Put("03-05-93", damaged);
  temp_.Put("03-06-93", whole);  // another date: does not open there either
  temp_.Put("qydates.lst", "03-05-93\r\n");
  ScriptedPassphrases script(std::vector<std::string>(4, "correct horse battery"), false);
  std::string out, err;
  EXPECT_EQ(Run({"export", "03-05-93"}, &script, out, err), 1);
  EXPECT_EQ(out, "03-05-93\n\nDear diary,\n\nit rained all day.\n");
  EXPECT_EQ(err,
            "quillory export: 03-05-93: the entry is damaged from here on; only the text before "
            "the damage is shown\n");
  EXPECT_EQ(Run({"export", "03-06-93"}, &script, out, err), 1);
  EXPECT_EQ(out, "03-06-93\n\n");

  temp_.Put("03-05-93", whole.substr(0, whole.size() - 3));  // the last write-out torn
  EXPECT_EQ(Run({"export", "03-05-93"}, &script, out, err), 0);
  EXPECT_EQ(out, "03-05-93\n\nDear diary,\n\nit rained all day.\n\nLater: sun\n");
  EXPECT_EQ(err,
            "quillory export: 03-05-93: the last write-out was cut off while it was written and "
            "is left out\n");
}

TEST_F(EncryptedDiary, WrongPassphraseThreeTriesOnTheTerminalOneFromAScriptNothingWritten) {
  PutFixtureDiary();
  temp_.Put("qyconv.jnl", "decrypt\r\n");  // a cut-off decrypt: the run would write
  const auto before = Files();
  for (bool terminal : {true, false}) {
    ScriptedPassphrases script({"wrong", "Correct horse battery", "correct horse battery "},
                               terminal);
    std::string out, err;
    EXPECT_EQ(Run({"export"}, &script, out, err), 1);
    EXPECT_EQ(script.reads, terminal ? 3 : 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, terminal ? "quillory export: wrong passphrase (three tries)\n"
                            : "quillory export: wrong passphrase\n");
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(EncryptedDiary, CutOffEncryptWithoutItsKeyFileIsTakenBackByTheNextCommand) {
  PutPlainDiary();
  temp_.Put("qyconv.jnl", "encrypt\r\n");
  temp_.Put("qykey.dat.qyt", "half a key file");
  std::string out, err;
  EXPECT_EQ(Run({"export", "03-05-93"}, nullptr, out, err), 0);
  EXPECT_EQ(out, "03-05-93\n\nDear diary,\nit rained.\n");
  EXPECT_EQ(err,
            "quillory export: an encrypt that was cut off before it sealed any entry is undone\n");
  EXPECT_FALSE(temp_.Get("qyconv.jnl"));
}

TEST_F(EncryptedDiary, EncryptPassphraseAndDecryptRoundTrip) {
  PutPlainDiary();
  const auto plain = Files();
  std::string out, err;
  // Two different passphrases typed: nothing happens.
  ScriptedPassphrases differ({"one", "two"}, true);
  EXPECT_EQ(Run({"encrypt"}, &differ, out, err), 1);
  EXPECT_NE(differ.told.find("a forgotten passphrase means the text is gone"), std::string::npos);
  EXPECT_EQ(err, "quillory encrypt: the two passphrases differ; nothing was changed\n");
  EXPECT_EQ(Files(), plain);

  ScriptedPassphrases script({"first", "first", "second", "first", "second"}, false);
  EXPECT_EQ(Run({"encrypt"}, &script, out, err), 0);
  EXPECT_EQ(out, "4 entries sealed; the diary is encrypted\n");
  for (const auto& [date, text] : kPlainEntries) {
    if (!text.empty()) {
      EXPECT_EQ(temp_.Get(date)->find(text.substr(0, 8)), std::string::npos) << date;
    }
  }
  const std::string sealed_entry = *temp_.Get("03-05-93");
  EXPECT_EQ(Run({"passphrase"}, &script, out, err), 0);  // "first", then the new "second"
  EXPECT_EQ(out, "the passphrase is changed\n");
  EXPECT_EQ(temp_.Get("03-05-93"), sealed_entry);
  EXPECT_EQ(Run({"decrypt"}, &script, out, err), 1);  // "second" is the passphrase now
  EXPECT_EQ(Run({"decrypt"}, &script, out, err), 0);
  EXPECT_EQ(out, "4 entries opened; the diary is plain again\n");
  auto after = Files();
  EXPECT_EQ(after, plain);
}

TEST_F(EncryptedDiary, CommandsThatWritePlainTextAreRefused) {
  PutFixtureDiary();
  const auto before = Files();
  for (const char* word : {"write", "import"}) {
    std::string out, err;
    EXPECT_EQ(Run({word}, nullptr, out, err), 1) << word;
    EXPECT_EQ(err, std::string("quillory ") + word +
                       ": the diary is encrypted, and this command would add plain text to it; "
                       "nothing was changed\n");
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(EncryptedDiary, DecryptRefusesADiaryWithADamagedEntryAndChangesNothing) {
  PutFixtureDiary();
  std::string damaged = ReadData("03-05-93");
  damaged[40] ^= 1;
  temp_.Put("03-05-93", damaged);
  const auto before = Files();
  ScriptedPassphrases script({"correct horse battery"}, false);
  std::string out, err;
  EXPECT_EQ(Run({"decrypt"}, &script, out, err), 1);
  EXPECT_EQ(err, "quillory decrypt: 03-05-93: damaged from byte 28; nothing was changed\n");
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace qy::cli
