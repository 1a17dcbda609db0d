/*
 * Builds a field's value from the bytes Feed hands to Collect, and settles the tail when the
 * content runs out first. Without a limit, collected_ holds the bytes untrimmed and Value trims
 * them; with one, CollectLimited trims as they arrive and LimitedValue applies the quote rule and
 * the cut. Both ways must agree for values within the limit.
 */
#include "console/field_reader.h"

#include <algorithm>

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
  // Leading stays, so Empty() still answers true; a second call would turn an open tail into
  // Fresh.
  if (state_ != State::Leading) state_ = State::Done;
}

// Holds two bytes beyond the limit, so that a value in quotes of its own (the quote
// rule) is exact when its text is within the limit.
void FieldReader::CollectLimited(char byte) {
  const size_t held = limit_ + 2;
  if (quoted_) {
    ++total_;
    if (collected_.size() < held) collected_.push_back(byte);
    return;
  }
  if (!begun_) {
    if (byte == '\t' || byte == ' ') return;
    begun_ = true;
  }
  if (byte == ' ') {
    ++pending_spaces_;
    return;
  }
  // With limit 3, "ab c" brings total_ to 4, but "ab " leaves it at 2.
  total_ += pending_spaces_ + 1;
  const size_t room = held - std::min(held, collected_.size());
  collected_.append(static_cast<size_t>(std::min<uint64_t>(pending_spaces_, room)), ' ');
  pending_spaces_ = 0;
  if (collected_.size() < held) collected_.push_back(byte);
}

std::string FieldReader::LimitedValue(bool& overlong) const {
  if (quoted_ || collected_.empty() || collected_[0] != '"') {
    overlong = total_ > limit_;
    return collected_.substr(0, limit_);
  }
  // A tab before the quote brings a field here: with limit 3, a tab and then "abc" in quotes gives
  // quote 4 and the value abc.
  const size_t quote = collected_.find('"', 1);
  if (quote != std::string::npos) {
    overlong = false;  // the value ends at the quote, within what is held
    return collected_.substr(1, quote - 1);
  }
  overlong = total_ - 1 > limit_;
  return collected_.substr(1, limit_);
}

bool FieldReader::Overlong() const {
  bool overlong = false;
  if (limit_ != 0) LimitedValue(overlong);
  return overlong;
}

std::string FieldReader::Value() const {
  if (limit_ != 0) {
    bool overlong = false;
    return LimitedValue(overlong);
  }
  if (quoted_) return collected_;
  size_t begin = 0;
  while (begin < collected_.size() && (collected_[begin] == '\t' || collected_[begin] == ' ')) {
    ++begin;
  }
  size_t end = collected_.size();
  while (end > begin && collected_[end - 1] == ' ') --end;
  // An opening quote with no partner is dropped and the rest is kept.
  if (begin < end && collected_[begin] == '"') {
    ++begin;
    const size_t quote = collected_.find('"', begin);
    if (quote != std::string::npos && quote < end) end = quote;
  }
  return collected_.substr(begin, end - begin);
}

}  // namespace qy
