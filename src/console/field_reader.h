// The grammar of a field, as the file layer reads the content of a channel field by
// field and the date index reads its lines: a pure reader that is fed the content's
// bytes one at a time (no file, no channel) and gives the field and how it ended.
//
// Leading spaces are skipped. A field that begins with a double quote runs to the next
// one (0 is left out inside), then spaces, and is ended by a comma or a line end, which
// are passed; anything else is left for the next field. An unquoted field is ended by a
// comma or a 13 (with a 10 directly after it), and by a 10 when line feeds end lines;
// 0 and 10 are left out, and so is a 13 directly after a left-out 10. Its value loses
// its leading tabs and spaces and its trailing spaces, and a value that then begins
// with a double quote keeps only what lies between it and the next one.
//
// A reader made with a limit holds at most that many bytes of the value however long
// the field runs (a hostile file cannot make it hold more): a value within the limit is
// exact, a longer one is Overlong() and its Value() is its first `limit` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qy {

// How a field ended, which is what text added behind the content would run into.
// Fresh: the field was closed (comma, line end, closing quote) or nothing was left, so
// the next byte begins a new field. OpenUnquoted: the content ended inside an unquoted
// field. OpenAfterLineFeed: the same, directly after a byte 10 that was left out (a 13
// there would be left out too). OpenQuoted: the content ended inside double quotes.
enum class FieldTail { Fresh, OpenUnquoted, OpenAfterLineFeed, OpenQuoted };

// What a byte 10 outside quotes does: Dropped, it is left out and ends nothing (lines
// of a DOS file end in 13 10, and 13 ends the field); EndsLine, it ends the field as 13
// does (lines written by an editor that ends them in 10 alone).
enum class LineFeed { Dropped, EndsLine };

class FieldReader {
 public:
  // What a fed byte did. More: it was taken and the field goes on. Ended: it was taken
  // and ended the field. EndedBefore: the field had ended before it; it is not taken.
  enum class Step { More, Ended, EndedBefore };

  explicit FieldReader(LineFeed line_feed = LineFeed::Dropped, size_t limit = 0)
      : feed_ends_(line_feed == LineFeed::EndsLine), limit_(limit) {}

  // Feeds the next byte of the content; only while the field has not ended.
  inline Step Feed(unsigned char byte);
  // The content has ended (its physical end or an end mark) before the field did.
  void EndOfContent();

  // Only spaces came before the content ended: there is no field.
  bool Empty() const { return state_ == State::Leading; }
  // The field's value, once it has ended (or the content has).
  std::string Value() const;
  FieldTail Tail() const { return tail_; }
  // With a limit: the value is longer than it (Value() is then its first bytes).
  bool Overlong() const;

 private:
  enum class State { Leading, Quoted, AfterQuote, AfterReturn, Unquoted, Done };

  Step End(Step step) {
    state_ = State::Done;
    tail_ = FieldTail::Fresh;
    return step;
  }
  Step Unquoted(unsigned char byte);
  // A byte of the value, held while the limit allows.
  void Collect(char byte) {
    if (limit_ == 0) {
      collected_.push_back(byte);
    } else {
      CollectLimited(byte);
    }
  }
  void CollectLimited(char byte);
  // The value with a limit, and whether the whole one is longer.
  std::string LimitedValue(bool& overlong) const;

  bool feed_ends_;
  size_t limit_;
  // With a limit, an unquoted field's leading tabs and spaces are dropped as they come,
  // spaces are counted until a later byte shows they are not trailing, and `total_`
  // counts the value's bytes (held or not).
  bool begun_ = false;
  uint64_t pending_spaces_ = 0;
  uint64_t total_ = 0;
  bool quoted_ = false;
  bool after_line_feed_ = false;
  State state_ = State::Leading;
  FieldTail tail_ = FieldTail::Fresh;
  std::string collected_;
};

// Inline: the file layer feeds every byte of the index through it.
inline FieldReader::Step FieldReader::Feed(unsigned char byte) {
  switch (state_) {
    case State::Leading:
      if (byte == ' ') return Step::More;
      if (byte == '"') {
        quoted_ = true;
        state_ = State::Quoted;
        return Step::More;
      }
      state_ = State::Unquoted;
      return Unquoted(byte);
    case State::Quoted:
      if (byte == '"') {
        state_ = State::AfterQuote;
      } else if (byte != 0) {
        Collect(static_cast<char>(byte));
      }
      return Step::More;
    case State::AfterQuote:
      if (byte == ' ') return Step::More;
      if (byte == ',' || (byte == 10 && feed_ends_)) return End(Step::Ended);
      if (byte == 13) {
        state_ = State::AfterReturn;
        return Step::More;
      }
      return End(Step::EndedBefore);
    case State::AfterReturn:
      return End(byte == 10 ? Step::Ended : Step::EndedBefore);
    case State::Unquoted:
      return Unquoted(byte);
    case State::Done:
      break;
  }
  return Step::EndedBefore;
}

inline FieldReader::Step FieldReader::Unquoted(unsigned char byte) {
  if (byte == ',' || (byte == 10 && feed_ends_)) return End(Step::Ended);
  if (byte == 13 && !after_line_feed_) {
    state_ = State::AfterReturn;
    return Step::More;
  }
  after_line_feed_ = byte == 10;
  if (byte != 0 && byte != 10 && byte != 13) Collect(static_cast<char>(byte));
  return Step::More;
}

}  // namespace qy
