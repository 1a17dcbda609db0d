#include "cli/line_search.h"

#include <re2/re2.h>

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "console/cp437.h"

namespace qy::cli {

namespace {

// Upper-case codes of code page 437 and their lower-case twins.
constexpr std::pair<unsigned char, unsigned char> kCasePairs[] = {
    {128, 135},  // C cedilla
    {154, 129},  // U umlaut
    {144, 130},  // E acute
    {142, 132},  // A umlaut
    {143, 134},  // A ring
    {146, 145},  // AE
    {153, 148},  // O umlaut
    {165, 164},  // N tilde
    {228, 229},  // capital and small sigma
    {232, 237},  // capital and small phi
};

constexpr std::array<unsigned char, 256> BuildFolding() {
  std::array<unsigned char, 256> folding{};
  for (int code = 0; code < 256; ++code) folding[code] = static_cast<unsigned char>(code);
  for (int code = 'A'; code <= 'Z'; ++code) folding[code] = static_cast<unsigned char>(code + 32);
  for (const auto& [upper, lower] : kCasePairs) folding[upper] = lower;
  return folding;
}

constexpr std::array<unsigned char, 256> kFolding = BuildFolding();

// A plain pattern, over one line or over many lines joined by 10s. Where the pattern
// could begin, sixteen bytes at a time (SSE2), two of its bytes (the two that come most
// seldom in prose, ChooseProbes) are both looked for at their places (in either case,
// ignoring case), and only there is the whole compared: no
// copy of the text, and about a comparison of two blocks for every sixteen bytes.
// Folding the case maps byte to byte, so a match is as long as the pattern.
class Plain : public LineMatcher {
 public:
  Plain(std::string pattern, bool ignore_case, bool possible)
      : pattern_(std::move(pattern)), ignore_case_(ignore_case), possible_(possible) {
    if (ignore_case_) {
      for (char& byte : pattern_)
        byte = static_cast<char>(FoldCase(static_cast<unsigned char>(byte)));
    }
    // No line holds a 10 (it ends lines), so a pattern with one matches none.
    if (pattern_.find('\n') != std::string::npos) possible_ = false;
    if (!pattern_.empty()) {
      ChooseProbes();
      first_ = Cases(static_cast<unsigned char>(pattern_[probe_a_]));
      last_ = Cases(static_cast<unsigned char>(pattern_[probe_b_]));
    }
  }
  bool Matches(std::string_view line) override { return Find(line, 0) != std::string_view::npos; }
  bool FindsInLines() const override { return true; }
  size_t Find(std::string_view text, size_t from) override {
    if (!possible_ || from > text.size()) return std::string_view::npos;
    const size_t size = pattern_.size();
    if (size == 0) return from;
    if (text.size() - from < size) return std::string_view::npos;
    const char* const begin = text.data();
    const size_t last_start = text.size() - size;  // the last place a match can begin
    size_t at = from;
#if defined(__SSE2__)
    const __m128i first_a = _mm_set1_epi8(static_cast<char>(first_[0]));
    const __m128i first_b = _mm_set1_epi8(static_cast<char>(first_[1]));
    const __m128i last_a = _mm_set1_epi8(static_cast<char>(last_[0]));
    const __m128i last_b = _mm_set1_epi8(static_cast<char>(last_[1]));
    for (; at + 16 <= last_start + 1; at += 16) {
      const __m128i heads =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + probe_a_));
      const __m128i tails =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + probe_b_));
      const __m128i head_hits =
          _mm_or_si128(_mm_cmpeq_epi8(heads, first_a), _mm_cmpeq_epi8(heads, first_b));
      const __m128i tail_hits =
          _mm_or_si128(_mm_cmpeq_epi8(tails, last_a), _mm_cmpeq_epi8(tails, last_b));
      for (unsigned mask =
               static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(head_hits, tail_hits)));
           mask != 0; mask &= mask - 1) {
        const size_t start = at + static_cast<size_t>(__builtin_ctz(mask));
        if (Same(begin + start)) return start;
      }
    }
#endif
    for (; at <= last_start; ++at) {
      if (Same(begin + at)) return at;
    }
    return std::string_view::npos;
  }

 private:
  // The two places of the pattern whose bytes the text holds most seldom (by how often
  // letters come in English prose; a blank and e most often, other codes seldom), in
  // order: where a match could begin is looked for by them, and the fewer places they
  // both fit, the fewer whole comparisons.
  void ChooseProbes() {
    static constexpr std::string_view kOftenFirst = " etaoinshrdlcumwfgypbvkjxqz";
    const auto rank = [](unsigned char code) {
      const size_t at = kOftenFirst.find(static_cast<char>(FoldCase(code)));
      return at == std::string_view::npos ? kOftenFirst.size() : at;
    };
    size_t a = 0, b = pattern_.size() - 1;
    for (size_t i = 0; i < pattern_.size(); ++i) {
      if (rank(static_cast<unsigned char>(pattern_[i])) >
          rank(static_cast<unsigned char>(pattern_[a])))
        a = i;
    }
    b = a == 0 && pattern_.size() > 1 ? 1 : 0;
    for (size_t i = 0; i < pattern_.size(); ++i) {
      if (i != a && rank(static_cast<unsigned char>(pattern_[i])) >
                        rank(static_cast<unsigned char>(pattern_[b])))
        b = i;
    }
    probe_a_ = std::min(a, b);
    probe_b_ = std::max(a, b);
  }
  // The codes that stand for `code` in the text: itself, and its other case.
  std::array<unsigned char, 2> Cases(unsigned char code) const {
    std::array<unsigned char, 2> cases{code, code};
    if (!ignore_case_) return cases;
    for (int other = 0; other < 256; ++other) {
      if (other != code && kFolding[other] == code) cases[1] = static_cast<unsigned char>(other);
    }
    return cases;
  }
  bool Same(const char* at) const {
    if (!ignore_case_) return std::memcmp(at, pattern_.data(), pattern_.size()) == 0;
    for (size_t i = 0; i < pattern_.size(); ++i) {
      if (kFolding[static_cast<unsigned char>(at[i])] != static_cast<unsigned char>(pattern_[i]))
        return false;
    }
    return true;
  }

  std::string pattern_;
  bool ignore_case_;
  bool possible_;
  size_t probe_a_ = 0;  // the places looked for first (ChooseProbes)
  size_t probe_b_ = 0;
  std::array<unsigned char, 2> first_{};  // the codes at probe_a_ in either case
  std::array<unsigned char, 2> last_{};   // and at probe_b_
};

// An extended regular expression, over many lines at once: RE2 never lets a match
// hold a 10 (never_nl), and with POSIX syntax ^ and $ match at each line's ends, so a
// match in lines joined by 10s is a match in one line. The text is the lines' UTF-8
// form, whose line starts are kept to map a match back; or, for a pattern that reads
// the same either way, the code page 437 bytes themselves, read as Latin-1 (see
// ReadsAlikeInBytes).
class Regex : public LineMatcher {
 public:
  // `prefix`: the text every match begins with (RequiredPrefix), or none; only for
  // `bytes`.
  Regex(std::unique_ptr<RE2> re, bool bytes, std::unique_ptr<LineMatcher> prefix = nullptr)
      : re_(std::move(re)), bytes_(bytes), prefix_(std::move(prefix)) {
    for (int code = 0; code < 256; ++code) {
      AppendUtf8(utf8_of_[code], code == 0 ? U' ' : GlyphOf(static_cast<uint8_t>(code)));
    }
  }
  bool Matches(std::string_view line) override {
    if (bytes_) return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *re_);
    line_utf8_.clear();
    for (char byte : line) line_utf8_.append(utf8_of_[static_cast<unsigned char>(byte)]);
    return RE2::PartialMatch(line_utf8_, *re_);
  }
  bool FindsInLines() const override { return true; }
  size_t Find(std::string_view lines, size_t from) override {
    if (from >= lines.size()) return std::string_view::npos;
    re2::StringPiece match;
    if (bytes_) {
      const re2::StringPiece text(lines.data(), lines.size());
      if (!prefix_) {
        if (!re_->Match(text, from, text.size(), RE2::UNANCHORED, &match, 1))
          return std::string_view::npos;
        return static_cast<size_t>(match.data() - text.data());
      }
      // A match begins where its prefix does: the prefix is found as a plain pattern,
      // and the expression tried from there to that line's end (the text around still
      // counts for anchors and word edges).
      for (size_t at = from;;) {
        const size_t start = prefix_->Find(lines, at);
        if (start >= lines.size()) return std::string_view::npos;
        const size_t end = std::min(lines.find('\n', start), lines.size());
        if (re_->Match(text, start, end, RE2::UNANCHORED, &match, 1))
          return static_cast<size_t>(match.data() - text.data());
        at = start + 1;
      }
    }
    if (from == 0) Convert(lines);
    // `from` is 0 or the start of a line (the one after the last match's).
    const size_t line =
        static_cast<size_t>(std::upper_bound(cp437_starts_.begin(), cp437_starts_.end(), from) -
                            cp437_starts_.begin()) -
        1;
    const re2::StringPiece text(utf8_);
    if (!re_->Match(text, utf8_starts_[line], text.size(), RE2::UNANCHORED, &match, 1))
      return std::string_view::npos;
    const size_t at = static_cast<size_t>(match.data() - text.data());
    if (at >= utf8_.size()) return lines.size();  // after the last line: none
    const size_t hit_line =
        static_cast<size_t>(std::upper_bound(utf8_starts_.begin(), utf8_starts_.end(), at) -
                            utf8_starts_.begin()) -
        1;
    return cp437_starts_[hit_line];
  }

 private:
  // The lines' UTF-8 form, and where each line begins in both.
  void Convert(std::string_view lines) {
    utf8_.clear();
    cp437_starts_.clear();
    utf8_starts_.clear();
    bool line_start = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (line_start) {
        cp437_starts_.push_back(i);
        utf8_starts_.push_back(utf8_.size());
      }
      const auto byte = static_cast<unsigned char>(lines[i]);
      line_start = byte == '\n';
      if (line_start) {
        utf8_.push_back('\n');
      } else {
        utf8_.append(utf8_of_[byte]);
      }
    }
  }

  std::unique_ptr<RE2> re_;
  bool bytes_;
  std::unique_ptr<LineMatcher> prefix_;
  std::array<std::string, 256> utf8_of_;
  std::string line_utf8_;  // one line's, for Matches
  std::string utf8_;       // the lines' of Find
  std::vector<size_t> cp437_starts_;
  std::vector<size_t> utf8_starts_;
};

// A code of code page 437 whose glyph the extended form, ignoring case, takes for
// `point`; none when it takes none.
std::optional<unsigned char> CaseTwinInCodePage(char32_t point) {
  std::string utf8;
  AppendUtf8(utf8, point);
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  const RE2 re(RE2::QuoteMeta(utf8), options);
  if (!re.ok()) return std::nullopt;
  for (int code = 1; code < 256; ++code) {
    std::string glyph;
    AppendUtf8(glyph, GlyphOf(static_cast<uint8_t>(code)));
    if (RE2::FullMatch(glyph, re)) return static_cast<unsigned char>(code);
  }
  return std::nullopt;
}

// Whether a pattern matches the same lines in code page 437 bytes read as Latin-1 as in
// their UTF-8 form: printable ASCII only, so every character it names is the same byte
// in both, and `.` or a negated class takes one code page 437 character either way;
// without POSIX classes ([:cntrl:] and the like tell the glyphs of codes 1 to 31 and
// 127 from control characters) and without escapes that name code points or Unicode
// classes (\x, octal, \p, \C). Letter case folds alike: no character outside ASCII
// folds to an ASCII letter within code page 437.
bool ReadsAlikeInBytes(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c < 0x20 || c > 0x7e) return false;
    if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') return false;
    if (c != '\\') continue;
    if (++i == pattern.size()) return false;
    const char escaped = pattern[i];
    const bool letter_or_digit = (escaped >= '0' && escaped <= '9') ||
                                 (escaped >= 'a' && escaped <= 'z') ||
                                 (escaped >= 'A' && escaped <= 'Z');
    if (letter_or_digit && std::string_view("bBwWdDsS").find(escaped) == std::string_view::npos)
      return false;
    if (escaped < 0x20 || escaped > 0x7e) return false;
  }
  return true;
}

// The text every match of `pattern` (an extended expression that reads alike in
// bytes) begins with: its first letters, digits and blanks, without the last of them
// when a repeat follows it; none (empty) when the pattern has a | outside parentheses
// and brackets, or when fewer than two would be left. So "light(house|ship)" has
// "light", "ab*c" has "a" and so none, "^ab" and "a|b" none.
std::string RequiredPrefix(std::string_view pattern) {
  int depth = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // A bracket expression: a ] first in it (after ^) is one of its characters.
      size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      j = pattern.find(']', j);
      if (j == std::string_view::npos) return "";
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      return "";
    }
  }
  std::string prefix;
  size_t at = 0;
  while (at < pattern.size() &&
         (std::isalnum(static_cast<unsigned char>(pattern[at])) != 0 || pattern[at] == ' ')) {
    prefix.push_back(pattern[at++]);
  }
  if (at < pattern.size() && std::string_view("*?+{").find(pattern[at]) != std::string_view::npos &&
      !prefix.empty()) {
    prefix.pop_back();
  }
  return prefix.size() >= 2 ? prefix : "";
}

}  // namespace

unsigned char FoldCase(unsigned char code) { return kFolding[code]; }

std::unique_ptr<LineMatcher> PlainMatcher(std::string cp437_pattern, bool ignore_case,
                                          bool possible) {
  return std::make_unique<Plain>(std::move(cp437_pattern), ignore_case, possible);
}

std::unique_ptr<LineMatcher> PlainMatcher(const std::u32string& pattern, bool ignore_case) {
  std::string bytes;
  for (char32_t point : pattern) {
    std::optional<unsigned char> code = CodeOf(point);
    if (!code && ignore_case) code = CaseTwinInCodePage(point);
    if (!code) return PlainMatcher("", ignore_case, false);
    bytes.push_back(static_cast<char>(*code));
  }
  return PlainMatcher(std::move(bytes), ignore_case);
}

std::unique_ptr<LineMatcher> RegexMatcher(const std::string& utf8_pattern, bool ignore_case,
                                          std::string& error) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_posix_syntax(true);   // extended regular expressions
  options.set_perl_classes(true);   // and \d \s \w with them
  options.set_word_boundary(true);  // and \b \B
  options.set_case_sensitive(!ignore_case);
  options.set_log_errors(false);
  options.set_never_nl(true);  // a match never spans two of the lines looked at together
  auto re = std::make_unique<RE2>(utf8_pattern, options);
  if (!re->ok()) {
    error = re->error();
    return nullptr;
  }
  if (ReadsAlikeInBytes(utf8_pattern)) {
    options.set_encoding(RE2::Options::EncodingLatin1);
    auto bytes = std::make_unique<RE2>(utf8_pattern, options);
    if (bytes->ok()) {
      const std::string prefix = RequiredPrefix(utf8_pattern);
      return std::make_unique<Regex>(std::move(bytes), true,
                                     prefix.empty() ? nullptr : PlainMatcher(prefix, ignore_case));
    }
  }
  return std::make_unique<Regex>(std::move(re), false);
}

}  // namespace qy::cli
