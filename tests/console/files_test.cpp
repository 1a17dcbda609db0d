// Longer than 500 lines: the file layer's promises are many (buffer, deferred emptying,
// append position, end marks, fields, names), each a few cases on the fixture below.
// The file layer: writing, the buffer, output's deferred emptying, append's write
// position, reading with the end mark, fields, and the failures of channels and names.
#include <cerrno>
#include <string>
#include <vector>

#include "support/files_fixture.h"

namespace qy::test {
namespace {

using namespace std::string_literals;
using FileLayer = FilesTest;

// The cases share the name "out", so each one also relies on output emptying what the case before
// it wrote. The case "nothing" writes no byte at all and still expects an empty file, which the
// close alone must bring about.
TEST_F(FileLayer, WritesBytesAsGivenAndOnlyNewLineAddsALineEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Ending>> writes;
    std::string expected;
  };
  std::string every_byte;
  // Covers 0, 10, 13 and 26 among the rest: none of them may be translated, doubled or taken as an
  // end when written.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const std::vector<Case> cases = {
      {"ab then c with a line end", {{"ab", Ending::Stay}, {"c", Ending::NewLine}}, "abc\r\n"},
      {"600 bytes, no line end", {{std::string(600, 'x'), Ending::Stay}}, std::string(600, 'x')},
      {"every byte value", {{every_byte, Ending::Stay}}, every_byte},
      {"an empty line", {{"", Ending::NewLine}}, "\r\n"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.OpenFile(FileMode::Output, 1, "out");
    for (const auto& [text, ending] : c.writes) files.WriteText(1, text, ending);
    files.CloseFile(1);
    EXPECT_EQ(dir.Get("out"), c.expected);
  }
}

// Pins the 512-byte buffer by counting write calls. The counts are reset after the open, so only
// what the typing causes is seen.
TEST_F(FileLayer, BytesReachTheFileOnlyAsFullBlocksAndAtTheClose) {
  files.OpenFile(FileMode::Output, 1, "typed");
  faulty.ResetCounts();
  for (int i = 0; i < 512; ++i) files.WriteText(1, "k", Ending::Stay);
  EXPECT_EQ(faulty.Calls(FsCall::Write), 0);  // a full buffer waits for a further byte
  // The file is already there but empty, because opening for output creates a missing file at
  // once.
  EXPECT_EQ(dir.Get("typed"), "");
  // Byte 513 finds the buffer full: the 512 bytes before it go out as one block, and it becomes
  // the first byte of the next.
  files.WriteText(1, "k", Ending::Stay);
  EXPECT_EQ(faulty.Calls(FsCall::Write), 1);
  EXPECT_EQ(dir.Get("typed")->size(), 512u);
  for (int i = 513; i < 1000; ++i) files.WriteText(1, "k", Ending::Stay);
  EXPECT_EQ(faulty.Calls(FsCall::Write), 1);
  // The buffer now holds 488 bytes, byte 513 and the 487 written after it. The close writes them,
  // which makes 512 + 488 = 1000.
  files.CloseFile(1);
  EXPECT_EQ(faulty.Calls(FsCall::Write), 2);  // 1000 one-byte writes: two write calls
  EXPECT_EQ(dir.Get("typed"), std::string(1000, 'k'));
}

TEST_F(FileLayer, OutputEmptiesAnExistingFileAtTheFirstWriteOutOrTheClose) {
  // Opening alone changes nothing on disk.
  dir.Put("f", "old text");
  // Here nothing is written between open and close, so the emptying has to come from the close
  // itself.
  files.OpenFile(FileMode::Output, 1, "f");
  EXPECT_EQ(dir.Get("f"), "old text");
  files.CloseFile(1);
  EXPECT_EQ(dir.Get("f"), "");

  // Buffered bytes leave the old content until they go out.
  dir.Put("f", std::string(900, 'o'));
  files.OpenFile(FileMode::Output, 1, "f");
  files.WriteText(1, "new", Ending::Stay);
  EXPECT_EQ(dir.Get("f"), std::string(900, 'o'));
  files.CloseFile(1);
  EXPECT_EQ(dir.Get("f"), "new");

  // The first block going out empties the file first.
  dir.Put("f", std::string(900, 'o'));
  files.OpenFile(FileMode::Output, 1, "f");
  // One byte more than a block: 512 bytes go out and one stays buffered. Had the file not been
  // emptied first, 388 of its 900 old bytes would still stand behind the block.
  files.WriteText(1, std::string(513, 'n'), Ending::Stay);
  EXPECT_EQ(dir.Get("f"), std::string(512, 'n'));
  files.CloseFile(1);
  EXPECT_EQ(dir.Get("f"), std::string(513, 'n'));
}

// The write position is the first byte 26 within the last 128 bytes of the file, or the end of the
// file when there is none. Writing there overwrites in place and never shortens the file, so bytes
// behind the new text survive. With "x", 26, "y", 26, "z" the position is 1, and "ab" replaces the
// first mark and the "y".
TEST_F(FileLayer, AppendWritesAtTheFirstEndMarkAmongTheLast128BytesElseAtTheEnd) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string written;
    std::string after;
  };
  const std::string far_body(200, 'y');
  const std::string near_body(126, 'y');
  // The two cases around the limit differ by one byte. With 127 bytes behind the mark the file has
  // 129 bytes, the last 128 start at offset 1, and the mark there is found. With 128 bytes behind
  // it they start at offset 2, so the mark is missed and the text goes to the end.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "ab", "ab"},
      {"0 bytes", "", "ab", "ab"},
      {"no end mark", "xy", "ab", "xyab"},
      {"a final 26 is replaced", "xy\x1a", "ab", "xyab"},
      {"nothing behind is cut off", "xy\x1a\x1a\x1a", "a", "xya\x1a\x1a"},
      {"the first of two marks", "x\x1ay\x1az", "ab", "xab\x1az"},
      {"a mark 128 bytes before the end", "x\x1a" + std::string(127, 'y'), "ab",
       "xab" + std::string(126, 'y')},
      {"a mark 129 bytes before the end", "x\x1a" + std::string(128, 'y'), "ab",
       "x\x1a" + std::string(128, 'y') + "ab"},
      {"a mark far back", "x\x1a" + far_body, "ab", "x\x1a" + far_body + "ab"},
      {"a lone mark", "\x1a", "ab", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own starting file, since the one before has left its result under the
    // same name.
    if (c.before)
      dir.Put("f", *c.before);
    else
      std::filesystem::remove(dir.PathOf("f"));
    files.OpenFile(FileMode::Append, 1, "f");
    files.WriteText(1, c.written, Ending::Stay);
    files.CloseFile(1);
    EXPECT_EQ(dir.Get("f"), c.after);
  }
}

TEST_F(FileLayer, OpeningForAppendReadsOnlyTheLast128Bytes) {
  dir.Put("big", std::string(100000, 'z'));
  // Reset before the open, because here the reads made by the open itself are what is counted.
  faulty.ResetCounts();
  files.OpenFile(FileMode::Append, 1, "big");
  EXPECT_EQ(faulty.Calls(FsCall::Read), 1);
  EXPECT_EQ(faulty.BytesRead(), 128);
  // The position is an offset in the whole file, not in the 128 bytes read: with no mark among
  // them it is the file's size.
  EXPECT_EQ(files.Position(1), 100000);
}

// A byte 26 ends the content for AtEnd, ReadByte and ReadField alike, just as the physical end
// does. Reading at the end fails and does not move on, so asking again gives the same answer.
TEST_F(FileLayer, ByteReadingStopsAtTheFirstEndMark) {
  dir.Put("empty", "");
  files.OpenFile(FileMode::Input, 1, "empty");
  EXPECT_TRUE(files.AtEnd(1));
  EXPECT_EQ(FailureOf([&] { files.ReadByte(1); }), "Input past end of file");
  files.CloseFile(1);

  // The literal is split because a hexadecimal escape takes in each hexadecimal digit that
  // follows: written in one piece, the B would become part of the escape.
  dir.Put("marked",
          "A\x1a"
          "B");
  files.OpenFile(FileMode::Input, 1, "marked");
  EXPECT_FALSE(files.AtEnd(1));
  EXPECT_EQ(files.ReadByte(1), "A");
  EXPECT_TRUE(files.AtEnd(1));
  // The B behind the mark must not be delivered, although it lies in the file and may already be
  // in the buffer.
  EXPECT_EQ(FailureOf([&] { files.ReadByte(1); }), "Input past end of file");
  EXPECT_TRUE(files.AtEnd(1));  // and it stays true
  EXPECT_EQ(FailureOf([&] { files.ReadField(1); }), "Input past end of file");
  files.CloseFile(1);
}

TEST_F(FileLayer, ByteReadingDeliversEveryByteUntranslatedAcrossBlocks) {
  std::string content;
  for (int i = 0; i < 1500; ++i) {
    const char b = static_cast<char>(i % 256);
    // Byte 26 would end the reading at offset 26, so 27 takes its place; the other 255 values
    // appear as they are.
    content.push_back(b == 26 ? 27 : b);
  }
  dir.Put("entry", content);
  files.OpenFile(FileMode::Input, 1, "entry");
  // Reset after the open, so that only the reads made while bytes are fetched are counted.
  faulty.ResetCounts();
  std::string read;
  while (!files.AtEnd(1)) read += files.ReadByte(1);
  EXPECT_EQ(read, content);
  EXPECT_LE(faulty.LargestRead(), 512u);
  // 1500 bytes come as 512, 512 and 476; the fourth call brings nothing and so tells that the file
  // has ended.
  EXPECT_EQ(faulty.Calls(FsCall::Read), 4);  // three blocks, then the physical end
}

// Runs the field grammar through real files, where block borders and the end mark come into play.
// A field ends at a comma, a line end, the closing quote or the end of the content, and spaces
// around it are not part of it.
TEST_F(FileLayer, ReadFieldFollowsEveryFieldRule) {
  struct Case {
    const char* name;
    std::string content;
    std::string fields;          // each field in brackets
    bool spaces_remain = false;  // the last ReadField finds only spaces
  };
  // The last two cases place the block border on purpose. The 1000-byte field runs over from the
  // first block into the second; 511 bytes and a 13 fill a block exactly, so the 10 belonging to
  // that line end is the first byte of the next.
  const std::vector<Case> cases = {
      {"spaces, a comma, a line end", " ab  ,cd\r\n", "[ab][cd]"},
      {"a quoted comma", "\"x,y\"", "[x,y]"},
      {"a 10 is left out", "ab\ncd\r\n", "[abcd]"},
      {"only a line end", "\r\n", "[]"},
      {"lines", "ab\r\ncd\r\nef", "[ab][cd][ef]"},
      {"lines ended by 13 alone", "ab\rcd\r", "[ab][cd]"},
      {"lines ended by 10 alone run together", "ab\ncd\nef\n", "[abcdef]"},
      {"a 13 directly after a left-out 10 is left out", "ab\n\rcd\r\n", "[abcd]"},
      {"a second 13 ends the field", "ab\n\r\rcd", "[ab][cd]"},
      {"a 0 between 10 and 13", "ab\n\0\rcd"s, "[ab][cd]"},
      {"bytes 0 left out", "a\0b\r\n\"c\0d\""s, "[ab][cd]"},
      {"quoted spaces, line ends", "\"a b\"  ,\"c\r\nd\"\r\nz", "[a b][c\r\nd][z]"},
      {"an unclosed quote runs to the end", "\"abc\r\ndef", "[abc\r\ndef]"},
      {"a byte after the closing quote stays", "\"ab\"cd\r\n", "[ab][cd]"},
      {"leading tabs go, trailing tabs stay", "\t\t ab \t  \r\n", "[ab \t]"},
      {"a quote after leading tabs", "\t\"ab\"cd\r\n\t\"ef\r\n", "[ab][ef]"},
      {"empty fields between commas", "ab,,cd", "[ab][][cd]"},
      {"spaces after the last line end", "ab\r\n   ", "[ab]", true},
      {"only spaces", "   ", "", true},
      {"an end mark ends a field",
       "ab\x1a"
       "cd\r\n",
       "[ab]"},
      {"an end mark inside quotes",
       "\"ab\x1a"
       "cd\"",
       "[ab]"},
      {"a field longer than a block", std::string(1000, 'x') + "\r\nend",
       "[" + std::string(1000, 'x') + "][end]"},
      {"a line end across blocks", std::string(511, 'x') + "\r\nend",
       "[" + std::string(511, 'x') + "][end]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Put("f", c.content);
    files.OpenFile(FileMode::Input, 1, "f");
    std::string fields;
    bool spaces_remained = false;
    // AtEnd looks at bytes, not fields: with only spaces left it is still false, and ReadField
    // then finds no field to give. For "ab", a line end and three spaces, the loop reads "ab" and
    // enters once more.
    while (!files.AtEnd(1)) {
      try {
        // The right side is built before anything is added, so a ReadField that throws leaves no
        // half bracket in the result.
        fields += "[" + files.ReadField(1) + "]";
      } catch (const InputPastEnd&) {
        spaces_remained = true;
        // The failed read has used up the spaces, so the channel stands at its end afterwards.
        EXPECT_TRUE(files.AtEnd(1));
        break;
      }
    }
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(spaces_remained, c.spaces_remain);
    files.CloseFile(1);
  }
}

// The tail tells whether text written behind the content would start a field of its own (Fresh) or
// run into the last one. After "ab" it would join the field; after "ab" and a 13 it would not.
TEST_F(FileLayer, FeedFieldTellsWhatTextAddedBehindWouldJoin) {
  struct Case {
    std::string content;
    FieldTail tail;
  };
  // The pairs with a 10 show a state one byte long. Right after the 10 a 13 would be left out;
  // once a 13 or a 0 has followed, the field is merely open, and the next 13 ends it.
  const std::vector<Case> cases = {
      {"ab", FieldTail::OpenUnquoted},
      {"ab\r\n", FieldTail::Fresh},
      {"ab\r", FieldTail::Fresh},
      {"ab,", FieldTail::Fresh},
      {"ab\n", FieldTail::OpenAfterLineFeed},
      {"ab\n\r", FieldTail::OpenUnquoted},
      {"ab\n\0"s, FieldTail::OpenUnquoted},
      {"\"ab", FieldTail::OpenQuoted},
      {"\"ab\"", FieldTail::Fresh},
      {"\"ab\"  ", FieldTail::Fresh},
      {"ab\r\n  ", FieldTail::Fresh},
      {"ab\x1a"
       "cd",
       FieldTail::OpenUnquoted},
      {"\t", FieldTail::OpenUnquoted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    dir.Put("f", c.content);
    files.OpenFile(FileMode::Input, 1, "f");
    // Each pass overwrites the tail, so the last field's remains. A reader serves one field only,
    // hence a new one for each pass.
    FieldTail tail = FieldTail::Fresh;
    while (!files.AtEnd(1)) {
      FieldReader field;
      files.FeedField(1, field);
      tail = field.Tail();
    }
    EXPECT_EQ(tail, c.tail);
    files.CloseFile(1);
  }
}

// The file is a, 26, b, 26, 26, c at offsets 0 to 5. PassEndMark steps over one mark at a time and
// answers true only when the channel stood on one; otherwise it answers false.
TEST_F(FileLayer, PassEndMarkReadsOnBehindEachByte26) {
  dir.Put("f",
          "a\x1a"
          "b\x1a\x1a"
          "c");
  files.OpenFile(FileMode::Input, 1, "f");
  EXPECT_FALSE(files.PassEndMark(1));  // the content has not ended
  EXPECT_EQ(files.ReadField(1), "a");
  EXPECT_TRUE(files.AtEnd(1));
  // At the end of the content the position is that of the mark itself, not of the byte behind it.
  EXPECT_EQ(files.Position(1), 1);
  EXPECT_TRUE(files.PassEndMark(1));
  EXPECT_EQ(files.ReadField(1), "b");
  EXPECT_TRUE(files.AtEnd(1));
  EXPECT_EQ(files.Position(1), 3);
  // Steps from offset 3 to 4, where the second mark stands, so the content has ended again without
  // a byte in between.
  EXPECT_TRUE(files.PassEndMark(1));
  EXPECT_TRUE(files.AtEnd(1));  // nothing between the two marks
  EXPECT_EQ(files.Position(1), 4);
  EXPECT_TRUE(files.PassEndMark(1));
  EXPECT_EQ(files.ReadByte(1), "c");
  EXPECT_TRUE(files.AtEnd(1));
  // Six is the size of the file: the content ended because the bytes ran out, not because a mark
  // was met.
  EXPECT_EQ(files.Position(1), 6);
  EXPECT_FALSE(files.PassEndMark(1));  // the physical end
  files.CloseFile(1);
}

// OpenFile for append stops at the first mark near the end, which would overwrite text standing
// behind it. KeepTextBehindEndMark moves the position behind the last byte that is not an end
// mark, so only a closing run of marks is replaced. For "ab", 26, "cd", 26, 26 the position goes
// from 2 to 5.
TEST_F(FileLayer, KeepTextBehindEndMarkReplacesOnlyEndMarksThatCloseTheFile) {
  struct Case {
    std::string before;
    int64_t spec_position;  // the write position as opened
    int64_t kept_position;  // after KeepTextBehindEndMark
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"ab", 2, 2},
      {"ab\x1a", 2, 2},
      {"ab\x1a\x1a", 2, 2},
      {"ab\x1a"
       "cd",
       2, 5},
      {"ab\x1a"
       "cd\x1a",
       2, 5},
      {"ab\x1a"
       "cd\x1a\x1a",
       2, 5},
      {"\x1a"
       "c\x1a",
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    dir.Put("f", c.before);
    files.OpenFile(FileMode::Append, 1, "f");
    EXPECT_EQ(files.Position(1), c.spec_position);
    // Has to come between the open and the first write, since it decides where that write lands.
    files.KeepTextBehindEndMark(1);
    EXPECT_EQ(files.Position(1), c.kept_position);
    files.WriteText(1, "N", Ending::Stay);
    files.CloseFile(1);
    // What lies before the new position, marks in the middle included, must come through byte for
    // byte.
    EXPECT_EQ(dir.Get("f")->substr(0, static_cast<size_t>(c.kept_position)),
              c.before.substr(0, static_cast<size_t>(c.kept_position)));
    EXPECT_EQ(dir.Get("f")->at(static_cast<size_t>(c.kept_position)), 'N');
  }
}

TEST_F(FileLayer, ChannelsAndNamesFailWithTheirTexts) {
  dir.Put("f", "x");
  // No channel is open yet: reading, asking for the end and writing fail with the same text as a
  // number or an empty name that cannot be used.
  EXPECT_EQ(FailureOf([&] { files.ReadField(1); }), "Bad file name or number");
  EXPECT_EQ(FailureOf([&] { files.ReadByte(1); }), "Bad file name or number");
  EXPECT_EQ(FailureOf([&] { files.AtEnd(1); }), "Bad file name or number");
  EXPECT_EQ(FailureOf([&] { files.WriteText(1, "x", Ending::Stay); }), "Bad file name or number");
  EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Input, 1, ""); }), "Bad file name or number");
  EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Input, 0, "f"); }), "Bad file name or number");
  EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Input, 256, "f"); }),
            "Bad file name or number");
  // Closing is the exception: on a channel that is not open it does nothing, so callers need not
  // ask first.
  EXPECT_EQ(FailureOf([&] { files.CloseFile(1); }), "(no failure)");
  EXPECT_EQ(FailureOf([&] { files.CloseAll(); }), "(no failure)");
  EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Input, 1, "missing"); }), "File not found");

  files.OpenFile(FileMode::Input, 1, "f");
  EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Input, 1, "f"); }), "File already open");
  // The channel is what is taken here, so the name asked for makes no difference.
  EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Output, 1, "other"); }), "File already open");
  // An open channel is not enough for writing: one opened for input answers as if it were not
  // open.
  EXPECT_EQ(FailureOf([&] { files.WriteText(1, "x", Ending::Stay); }), "Bad file name or number");
  files.CloseAll();
  EXPECT_FALSE(files.IsOpen(1));
}

// TryOpenInput answers false exactly where OpenFile for input fails, and then leaves
// the channel as it was.
TEST_F(FileLayer, TryOpenInputIsFalseWhereOpeningForInputFails) {
  struct Case {
    const char* name;
    int channel;
    std::string file;
    int open_error;  // injected into the file system's open; 0: none
  };
  dir.Put("f", "x");
  const std::vector<Case> cases = {
      {"channel 0", 0, "f", 0},          {"channel 256", 256, "f", 0},
      {"empty name", 1, "", 0},          {"forbidden character", 1, "a:b", 0},
      {"missing file", 1, "missing", 0}, {"refused", 1, "f", EACCES},
      {"i/o error", 1, "f", EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays in force for both calls below, so OpenFile and TryOpenInput meet the same error.
    if (c.open_error != 0) faulty.FailEvery(FsCall::Open, c.open_error);
    EXPECT_NE(FailureOf([&] { files.OpenFile(FileMode::Input, c.channel, c.file); }),
              "(no failure)");
    EXPECT_FALSE(files.TryOpenInput(c.channel, c.file));
    // IsOpen has to answer for the channels 0 and 256 too, with false and not with a failure.
    EXPECT_FALSE(files.IsOpen(c.channel));
    // Without this the error would carry over into the next case and into the opens after the
    // loop.
    faulty.Heal();
  }
  ASSERT_TRUE(files.TryOpenInput(1, "F"));  // letter case does not count, as for OpenFile
  EXPECT_EQ(files.ReadByte(1), "x");
  // A channel already open stays as it was: still reading the first file.
  dir.Put("g", "y");
  EXPECT_FALSE(files.TryOpenInput(1, "g"));
  // The one byte of "f" was read above, so that file is at its end. Had the channel moved to "g",
  // its unread "y" would make this false.
  EXPECT_TRUE(files.AtEnd(1));
  files.CloseAll();
}

// What counts is the mode of the second open: output and append are refused while the file is open
// on another channel, input is not. The order therefore matters, as input after output is allowed
// but output after input is refused.
TEST_F(FileLayer, ASameFileOpenElsewhereRefusesOutputAndAppend) {
  struct Case {
    FileMode first;
    FileMode second;
    const char* second_name;
    bool refused;
  };
  const std::vector<Case> cases = {
      {FileMode::Output, FileMode::Append, "f", true},
      {FileMode::Append, FileMode::Output, "f", true},
      {FileMode::Input, FileMode::Output, "f", true},
      {FileMode::Input, FileMode::Append, "F", true},  // the same file in other letters
      {FileMode::Output, FileMode::Input, "f", false},
      {FileMode::Input, FileMode::Input, "F", false},
      {FileMode::Output, FileMode::Output, "g", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.first) << " then "
                                    << static_cast<int>(c.second) << " " << c.second_name);
    // Puts the byte back, because a case that opens for output empties the file at CloseAll.
    dir.Put("f", "x");
    files.OpenFile(c.first, 1, "f");
    EXPECT_EQ(FailureOf([&] { files.OpenFile(c.second, 2, c.second_name); }),
              c.refused ? "File already open" : "(no failure)");
    files.CloseAll();
  }
}

// A name is refused before a file comes into being. The loops check both the failure of OpenFile
// and the answer of IsAllowedName, which have to agree.
TEST_F(FileLayer, ForbiddenCharactersMakeABadFileName) {
  const std::string forbidden = "*?\"+,:;<=>[]|/\\";
  for (char character : forbidden) {
    SCOPED_TRACE(std::string(1, character));
    const std::string name = std::string("ab") + character + "cd";
    EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Output, 1, name); }), "Bad file name");
    EXPECT_FALSE(Files::IsAllowedName(name));
  }
  for (int byte : {1, 9, 10, 13, 26, 31}) {
    SCOPED_TRACE(byte);
    const std::string name = std::string("ab") + static_cast<char>(byte);
    EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Input, 1, name); }), "Bad file name");
    EXPECT_FALSE(Files::IsAllowedName(name));
  }
  // An empty name is not allowed either, though opening one fails with the text for a bad number,
  // not with "Bad file name".
  EXPECT_FALSE(Files::IsAllowedName(""));
  // Dashes, dots, blanks at either end and bytes from 127 up are allowed.
  for (const char* name : {"01-15-93", "ab.cd", " a b ", "\x7f\xff"}) {
    EXPECT_TRUE(Files::IsAllowedName(name)) << name;
  }
  for (const char* name : {".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&] { files.OpenFile(FileMode::Output, 1, name); }), "Bad file name");
  }
  // The opens for output above would have created their files, so an empty directory shows that
  // each was stopped in time.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
  // The file system below refuses a way out of its directory by itself.
  OpenedFile opened;
  // Called directly, without the name check of Files in front; the answer is an errno value, not a
  // Failure.
  EXPECT_EQ(posix.Open("../escape", FileAccess::Write, true, opened), EINVAL);
  EXPECT_EQ(posix.Open("a\\b", FileAccess::Write, true, opened), EINVAL);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/../escape"));
}

// The same errno can mean different things by call and mode. ENOENT is a missing file for input
// but a missing directory for output, which would have created the file; ENOSPC is "Too many
// files" at the open and "Disk full" at a write or a sync.
TEST_F(FileLayer, InjectedErrorsBecomeTheirFailureTexts) {
  struct Case {
    const char* name;
    FsCall call;
    int error;
    std::function<void(Files&)> action;
    std::string text;
  };
  // Takes the mode by value, since the function it returns is called long after this one has
  // ended.
  auto open = [](FileMode mode) { return [mode](Files& f) { f.OpenFile(mode, 1, "f"); }; };
  // Three bytes stay in the buffer, so errors of writing, emptying and syncing come up in
  // CloseFile. An action without the close would never reach those calls.
  auto write_and_close = [](FileMode mode) {
    return [mode](Files& f) {
      f.OpenFile(mode, 1, "f");
      f.WriteText(1, "abc", Ending::Stay);
      f.CloseFile(1);
    };
  };
  // Opening for input reads nothing yet; AtEnd is what fetches the first block and meets the
  // error.
  auto read = [](Files& f) {
    f.OpenFile(FileMode::Input, 1, "f");
    f.AtEnd(1);
  };
  const std::vector<Case> cases = {
      {"missing file", FsCall::Open, ENOENT, open(FileMode::Input), "File not found"},
      {"missing directory, output", FsCall::Open, ENOENT, open(FileMode::Output), "Path not found"},
      {"missing directory, input", FsCall::Open, ENOTDIR, open(FileMode::Input), "Path not found"},
      {"refused, input", FsCall::Open, EACCES, open(FileMode::Input), "Path/File access error"},
      {"refused, append", FsCall::Open, EACCES, open(FileMode::Append), "Path/File access error"},
      {"read-only disk", FsCall::Open, EROFS, open(FileMode::Output), "Path/File access error"},
      {"no free handle, output", FsCall::Open, EMFILE, open(FileMode::Output), "Too many files"},
      {"no free handle, input", FsCall::Open, EMFILE, open(FileMode::Input), "Too many files"},
      {"full directory", FsCall::Open, ENOSPC, open(FileMode::Output), "Too many files"},
      {"i/o error at open", FsCall::Open, EIO, open(FileMode::Input), "Path/File access error"},
      {"held by another diary", FsCall::Lock, EWOULDBLOCK, open(FileMode::Append),
       "Permission denied"},
      {"i/o error reading", FsCall::Read, EIO, read, "Path/File access error"},
      {"i/o error reading for append", FsCall::Read, EIO, open(FileMode::Append),
       "Path/File access error"},
      {"disk full", FsCall::Write, ENOSPC, write_and_close(FileMode::Append), "Disk full"},
      {"file too large", FsCall::Write, EFBIG, write_and_close(FileMode::Append), "Disk full"},
      {"i/o error writing", FsCall::Write, EIO, write_and_close(FileMode::Output),
       "Path/File access error"},
      {"emptying fails", FsCall::Truncate, EIO, write_and_close(FileMode::Output),
       "Path/File access error"},
      {"sync fails", FsCall::Sync, EIO, write_and_close(FileMode::Append),
       "Path/File access error"},
      {"sync finds the disk full", FsCall::Sync, ENOSPC, write_and_close(FileMode::Append),
       "Disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have emptied or extended the file, so each starts from the same one.
    dir.Put("f", "old");
    faulty.FailEvery(c.call, c.error);
    EXPECT_EQ(FailureOf([&] { c.action(files); }), c.text);
    faulty.Heal();
    // A failed action can leave its channel open, and the next case would then get "File already
    // open" in place of its own text.
    for (int channel = 1; channel <= 2; ++channel) files.Discard(channel);
  }
  // A disk with no room left at all.
  faulty.SetRoom(0);
  // No error is injected here; the write itself finds no room.
  EXPECT_EQ(FailureOf([&] { write_and_close(FileMode::Output)(files); }), "Disk full");
}

// A name finds an existing file whatever the case of its letters, and the file keeps the name it
// has on disk. Only a name that matches nothing creates a file.
TEST_F(FileLayer, LetterCaseDoesNotDistinguishNames) {
  dir.Put("QYDATES.LST", "01-15-93\r\n");
  dir.Put("01-15-93", "Hi");
  files.OpenFile(FileMode::Input, 1, "qydates.lst");
  EXPECT_EQ(Fields(), "[01-15-93]");
  files.CloseFile(1);
  files.OpenFile(FileMode::Append, 1, "qydates.lst");
  files.WriteText(1, "02-01-93", Ending::NewLine);
  files.CloseFile(1);
  EXPECT_EQ(dir.Get("QYDATES.LST"), "01-15-93\r\n02-01-93\r\n");
  EXPECT_TRUE(files.MayExist("Qydates.Lst"));
  // One letter short: the whole name has to match, not just its beginning.
  EXPECT_FALSE(files.MayExist("qydates.ls"));
  // Not knowing counts as there, so that a caller keeps whatever may be there.
  EXPECT_TRUE(files.MayExist("a/b"));
  // Only the next lookup fails. The first answer is therefore true for a file that is not there,
  // and the second, from a lookup that works, is false.
  faulty.FailCallOf(FsCall::Exists, 1, EACCES);
  EXPECT_TRUE(files.MayExist("qydates.ls"));
  EXPECT_FALSE(files.MayExist("qydates.ls"));
  // A new file takes the name as given.
  files.OpenFile(FileMode::Output, 1, "NewOne");
  files.CloseFile(1);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"01-15-93", "NewOne", "QYDATES.LST"}));
}

// Needs a file system below that tells abc from ABC, or the second Put would overwrite the first.
TEST_F(FileLayer, AnExactNameWinsOverOtherLetterCases) {
  dir.Put("abc", "lower");
  dir.Put("ABC", "upper");
  struct Case {
    const char* name;
    const char* content;
  };
  // "Abc" matches neither file exactly, and the choice must still be a fixed one: it opens "ABC",
  // the first of the two in byte order.
  for (const Case& c : {Case{"abc", "lower"}, Case{"ABC", "upper"}, Case{"Abc", "upper"}}) {
    SCOPED_TRACE(c.name);
    files.OpenFile(FileMode::Input, 1, c.name);
    std::string content;
    while (!files.AtEnd(1)) content += files.ReadByte(1);
    EXPECT_EQ(content, c.content);
    files.CloseFile(1);
  }
}

TEST_F(FileLayer, HighBytesInANameStandOnDiskAsTheirGlyphsInUtf8) {
  files.OpenFile(FileMode::Output, 1, "caf\x82");  // 130 is e with an acute accent
  files.WriteText(1, "x", Ending::Stay);
  files.CloseFile(1);
  // Byte 130 is U+00E9, which UTF-8 writes as the two bytes c3 a9, so the name on disk has five
  // bytes where the program's has four.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"caf\xc3\xa9"});
  // The way back: the name on disk has to be matched with the program's bytes, here with other
  // letter cases as well.
  files.OpenFile(FileMode::Input, 1, "CAF\x82");
  EXPECT_EQ(files.ReadByte(1), "x");
  files.CloseFile(1);
}

TEST_F(FileLayer, NewFilesAreTheOwnersOnlyAndOldFilesKeepTheirModes) {
  // With this mask a file created in the usual way gets 0644, so the 0600 expected below can only
  // come from the layer. The mask belongs to the whole process and is put back before the checks.
  const mode_t old_mask = umask(022);
  files.OpenFile(FileMode::Output, 1, "new");
  files.CloseFile(1);
  files.OpenFile(FileMode::Append, 1, "new-append");
  files.CloseFile(1);
  dir.Put("old", "x");
  chmod(dir.PathOf("old").c_str(), 0644);
  // Output has to empty the old file in place; putting a new file under its name would lose the
  // mode.
  files.OpenFile(FileMode::Output, 1, "old");
  files.CloseFile(1);
  umask(old_mask);
  EXPECT_EQ(dir.Mode("new"), 0600);
  EXPECT_EQ(dir.Mode("new-append"), 0600);
  EXPECT_EQ(dir.Mode("old"), 0644);
}

// The close syncs what no sync brought to the disk yet, and nothing twice: a pause's
// sync (Sync: the data, and the directory of a new file) leaves the close nothing to do
// unless bytes came after it.
TEST_F(FileLayer, ClosingSyncsWhatWasWrittenAndTheDirectoryOfANewFile) {
  struct Case {
    const char* name;
    std::function<void()> use;
    int syncs;  // full syncs, at the close
    int data_syncs;
    int directory_syncs;
  };
  dir.Put("old", "x");
  // An emptied file counts as changed even when no byte is written, hence its one sync, while
  // append without a write changes nothing. The directory is synced only for a new file, and once:
  // after Sync has done it, writing "b" costs the close a full sync but no second directory sync.
  const std::vector<Case> cases = {
      {"a new file written",
       [&] {
         files.OpenFile(FileMode::Output, 1, "new1");
         files.WriteText(1, "a", Ending::Stay);
       },
       1, 0, 1},
      {"a new file left empty", [&] { files.OpenFile(FileMode::Output, 1, "new2"); }, 1, 0, 1},
      {"an old file appended to",
       [&] {
         files.OpenFile(FileMode::Append, 1, "old");
         files.WriteText(1, "a", Ending::Stay);
       },
       1, 0, 0},
      {"an old file opened for append only", [&] { files.OpenFile(FileMode::Append, 1, "old"); }, 0,
       0, 0},
      {"an old file emptied", [&] { files.OpenFile(FileMode::Output, 1, "old"); }, 1, 0, 0},
      {"a file read", [&] { files.OpenFile(FileMode::Input, 1, "old"); }, 0, 0, 0},
      {"a new file written and synced",
       [&] {
         files.OpenFile(FileMode::Output, 1, "new3");
         files.WriteText(1, "a", Ending::Stay);
         files.Sync(1);
       },
       0, 1, 1},
      {"a new file synced, then written again",
       [&] {
         files.OpenFile(FileMode::Output, 1, "new4");
         files.WriteText(1, "a", Ending::Stay);
         files.Sync(1);
         files.WriteText(1, "b", Ending::Stay);
       },
       1, 1, 1},
      {"an old file appended to and synced twice",
       [&] {
         files.OpenFile(FileMode::Append, 1, "old");
         files.WriteText(1, "a", Ending::Stay);
         files.Sync(1);
         files.Sync(1);
       },
       0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before the channel is opened, so that syncs made by the open would be counted as well.
    faulty.ResetCounts();
    c.use();
    files.CloseFile(1);
    EXPECT_EQ(faulty.Calls(FsCall::Sync), c.syncs);
    EXPECT_EQ(faulty.Calls(FsCall::DataSync), c.data_syncs);
    EXPECT_EQ(faulty.Calls(FsCall::SyncDirectory), c.directory_syncs);
  }
}

// The inner block ends the life of the layer with two channels still open; its destructor has to
// write out what they hold in their buffers.
TEST_F(FileLayer, ClosingTheLayerWritesOutEveryChannel) {
  {
    Files other(posix);
    other.OpenFile(FileMode::Output, 3, "a");
    other.WriteText(3, "kept", Ending::Stay);
    other.OpenFile(FileMode::Append, 200, "b");
    other.WriteText(200, "too", Ending::Stay);
  }
  EXPECT_EQ(dir.Get("a"), "kept");
  EXPECT_EQ(dir.Get("b"), "too");
}

TEST_F(FileLayer, PermissionRefusedByTheSystemIsAnAccessError) {
  // Root ignores file modes, so this runs as a user without that power.
  dir.Put("locked-up", "secret");
  // Refuses writing to either kind of user: the owner may only read, and nobody, when the tests
  // run as root, may do nothing.
  chmod(dir.PathOf("locked-up").c_str(), 0400);
  const std::string sub = dir.PathOf("read-only");
  std::filesystem::create_directory(sub);
  // The directory can be entered and listed, but no file can be created in it.
  chmod(sub.c_str(), 0555);
  // mkdtemp makes the directory for its owner only; without this the user nobody could not even
  // reach the files in it.
  chmod(dir.path().c_str(), 0777);
  const std::string path = dir.path();
  // A child process hands back only its exit status, so the text becomes a number: 0 for the
  // expected one, 1 for no failure, 2 for another text. RunUnprivileged adds 99 when it cannot
  // change the user.
  auto text_code = [](const std::string& text) {
    return text == "Path/File access error" ? 0 : text == "(no failure)" ? 1 : 2;
  };
  EXPECT_EQ(
      RunUnprivileged([&] {
        PosixFileSystem fs(path);
        Files layer(fs);
        return text_code(FailureOf([&] { layer.OpenFile(FileMode::Append, 1, "LOCKED-UP"); }));
      }),
      0);
  EXPECT_EQ(RunUnprivileged([&] {
              PosixFileSystem fs(sub);
              Files layer(fs);
              return text_code(FailureOf([&] { layer.OpenFile(FileMode::Output, 1, "new"); }));
            }),
            0);
  EXPECT_EQ(dir.Get("locked-up"), "secret");
}

}  // namespace
}  // namespace qy::test

namespace qy::test {
namespace {

// Without a directory given, names are looked up in the current directory at the time of each
// open. The current directory belongs to the whole process, so it is saved first and restored
// before the checks.
TEST(CurrentDirectory, TheDefaultFileSystemWorksWhereTheProgramStands) {
  TempDir first;
  TempDir second;
  const std::string home = std::filesystem::current_path().string();
  PosixFileSystem fs;
  Files layer(fs);
  // Stops the test on failure, as the files would otherwise be written wherever the program
  // happens to stand.
  ASSERT_EQ(chdir(first.path().c_str()), 0);
  layer.OpenFile(FileMode::Output, 1, "qydates.lst");
  layer.WriteText(1, "01-15-93", Ending::NewLine);
  // The name was resolved when it was opened: moving on does not move the channel.
  ASSERT_EQ(chdir(second.path().c_str()), 0);
  // The line is still in the buffer at this point, so its bytes are written while the program
  // stands in the second directory, and must yet reach the first.
  layer.CloseFile(1);
  // Looked up in the first directory, this name would match "qydates.lst" there and empty it. In
  // the second nothing matches, so a new file appears under the name as given.
  layer.OpenFile(FileMode::Output, 1, "QYDATES.LST");
  layer.CloseFile(1);
  ASSERT_EQ(chdir(home.c_str()), 0);
  EXPECT_EQ(first.Get("qydates.lst"), "01-15-93\r\n");
  EXPECT_EQ(second.Names(), std::vector<std::string>{"QYDATES.LST"});
}

}  // namespace
}  // namespace qy::test
