#include "cli/line_search.h"

#include <re2/re2.h>

#include <string.h>

#include <array>
#include <optional>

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

// A plain pattern: memmem, over one line or over many lines joined by 10s. Folding the
// case maps byte to byte, so an offset in the folded text is one in the line.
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
  }
  bool Matches(std::string_view line) override { return Find(line, 0) != std::string_view::npos; }
  bool FindsInLines() const override { return true; }
  size_t Find(std::string_view text, size_t from) override {
    if (!possible_ || from > text.size()) return std::string_view::npos;
    std::string_view searched = text;
    if (ignore_case_) {
      if (from == 0 || folded_.size() != text.size()) {
        folded_.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
          folded_[i] = static_cast<char>(kFolding[static_cast<unsigned char>(text[i])]);
        }
      }
      searched = folded_;
    }
    const void* hit =
        memmem(searched.data() + from, searched.size() - from, pattern_.data(), pattern_.size());
    if (hit == nullptr) return std::string_view::npos;
    return static_cast<size_t>(static_cast<const char*>(hit) - searched.data());
  }

 private:
  std::string pattern_;
  bool ignore_case_;
  bool possible_;
  std::string folded_;
};

class Regex : public LineMatcher {
 public:
  explicit Regex(std::unique_ptr<RE2> re) : re_(std::move(re)) {
    for (int code = 0; code < 256; ++code) {
      AppendUtf8(utf8_of_[code], code == 0 ? U' ' : GlyphOf(static_cast<uint8_t>(code)));
    }
  }
  bool Matches(std::string_view line) override {
    utf8_.clear();
    for (char byte : line) utf8_.append(utf8_of_[static_cast<unsigned char>(byte)]);
    return RE2::PartialMatch(utf8_, *re_);
  }

 private:
  std::unique_ptr<RE2> re_;
  std::array<std::string, 256> utf8_of_;
  std::string utf8_;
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
  auto re = std::make_unique<RE2>(utf8_pattern, options);
  if (!re->ok()) {
    error = re->error();
    return nullptr;
  }
  return std::make_unique<Regex>(std::move(re));
}

}  // namespace qy::cli
