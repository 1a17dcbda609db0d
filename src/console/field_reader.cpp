#include "console/field_reader.h"

namespace qy {

FieldReader::Step FieldReader::Feed(unsigned char byte) {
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
        collected_.push_back(static_cast<char>(byte));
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

FieldReader::Step FieldReader::Unquoted(unsigned char byte) {
  if (byte == ',' || (byte == 10 && feed_ends_)) return End(Step::Ended);
  if (byte == 13 && !after_line_feed_) {
    state_ = State::AfterReturn;
    return Step::More;
  }
  after_line_feed_ = byte == 10;
  if (byte != 0 && byte != 10 && byte != 13) collected_.push_back(static_cast<char>(byte));
  return Step::More;
}

void FieldReader::EndOfContent() {
  switch (state_) {
    case State::Quoted:
      tail_ = FieldTail::OpenQuoted;
      break;
    case State::Unquoted:
      tail_ = after_line_feed_ ? FieldTail::OpenAfterLineFeed : FieldTail::OpenUnquoted;
      break;
    case State::Leading:
    case State::AfterQuote:
    case State::AfterReturn:
    case State::Done:
      tail_ = FieldTail::Fresh;
      break;
  }
  if (state_ != State::Leading) state_ = State::Done;
}

std::string FieldReader::Value() const {
  if (quoted_) return collected_;
  size_t begin = 0;
  while (begin < collected_.size() && (collected_[begin] == '\t' || collected_[begin] == ' ')) {
    ++begin;
  }
  size_t end = collected_.size();
  while (end > begin && collected_[end - 1] == ' ') --end;
  if (begin < end && collected_[begin] == '"') {
    ++begin;
    const size_t quote = collected_.find('"', begin);
    if (quote != std::string::npos && quote < end) end = quote;
  }
  return collected_.substr(begin, end - begin);
}

}  // namespace qy
