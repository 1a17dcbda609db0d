/*
 * Settles how a field stands when its content runs out, and cuts the value out of the characters
 * collected for it.
 */
#include "console/field_reader.h"

namespace qy {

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
  // A field still in Leading stays there; any other state ends as Done.
  if (state_ != State::Leading) state_ = State::Done;
}

std::string FieldReader::Value() const {
  if (quoted_) return collected_;
  size_t begin = 0;
  while (begin < collected_.size() && (collected_[begin] == '\t' || collected_[begin] == ' ')) {
    ++begin;
  }
  // Only blanks are cut at this end; a trailing tab stays.
  size_t end = collected_.size();
  while (end > begin && collected_[end - 1] == ' ') --end;
  if (begin < end && collected_[begin] == '"') {
    ++begin;
    // Collected "ab"c gives ab; without a second quote the value runs to the trimmed end.
    const size_t quote = collected_.find('"', begin);
    if (quote != std::string::npos && quote < end) end = quote;
  }
  return collected_.substr(begin, end - begin);
}

}  // namespace qy
