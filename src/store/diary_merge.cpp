#include "store/diary_merge.h"

#include <algorithm>
#include <set>

#include "console/field_reader.h"
#include "store/date_index.h"
#include "store/entry_file.h"

namespace qy {

namespace {

constexpr size_t kAppendScan = 128;  // an append looks for an end mark this far back

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The fields of `stretch` (content with no end mark), as the index's reading gives them.
void AddFields(std::string_view stretch, std::vector<std::string>& fields) {
  size_t at = 0;
  while (at < stretch.size()) {
    FieldReader field(LineFeed::EndsLine);
    bool ended = false;
    while (at < stretch.size() && !ended) {
      const FieldReader::Step step = field.Feed(static_cast<unsigned char>(stretch[at]));
      if (step != FieldReader::Step::EndedBefore) ++at;
      ended = step != FieldReader::Step::More;
    }
    if (!ended) field.EndOfContent();
    if (field.Empty()) continue;
    std::string value = field.Value();
    if (!value.empty()) fields.push_back(std::move(value));
  }
}

// The lines of `text`, each with its line end (13 10, 13 or 10); the last may have none.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    if (text[at] == '\r' || text[at] == '\n') {
      lines.push_back(text.substr(start, at + 1 - start));
      start = at + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Adds to `into` the lines of `added` that list a date `into` does not list yet, each
// ended by 13 10. Lines that list nothing (blank lines, the bytes an append wrote to
// close what the content left open) are left out.
void AddNewLines(std::string& into, std::string_view added) {
  const std::vector<std::string> listed_before = ListedDates(into);
  std::set<std::string> listed(listed_before.begin(), listed_before.end());
  if (!into.empty() && into.back() != '\n' && into.back() != '\r') into += "\r\n";
  for (std::string_view line : Lines(added)) {
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::vector<std::string> fields;
    AddFields(text, fields);
    const bool news = std::any_of(fields.begin(), fields.end(),
                                  [&](const std::string& date) { return !listed.count(date); });
    if (!news) continue;
    listed.insert(fields.begin(), fields.end());
    into.append(text);
    into += "\r\n";
  }
}

bool EndsInEndMark(std::string_view text) { return !text.empty() && text.back() == kEndMarkByte; }

Merged Refused(std::string refusal) { return Merged{std::nullopt, std::move(refusal)}; }

constexpr char kChangedBase[] =
    "a copy changed text the other one has (the diary only ever adds at the end)";

}  // namespace

DiaryFileKind KindOfDiaryFile(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() == sizeof kDateIndexName - 1 &&
      std::equal(name.begin(), name.end(), kDateIndexName,
                 [](char a, char b) { return Lower(a) == b; })) {
    return DiaryFileKind::Index;
  }
  if (name.size() == 8 && name[2] == '-' && name[5] == '-') return DiaryFileKind::Entry;
  return DiaryFileKind::Other;
}

std::vector<std::string> ListedDates(std::string_view index) {
  std::vector<std::string> dates;
  size_t start = 0;
  for (;;) {
    const size_t mark = index.find(kEndMarkByte, start);
    AddFields(index.substr(start, mark == std::string_view::npos ? mark : mark - start), dates);
    if (mark == std::string_view::npos) return dates;
    start = mark + 1;
  }
}

std::string EntryBeforeVisit(std::string_view entry) {
  // The run of end marks that closes the file is written over; every other one is kept as
  // a byte that ends nothing.
  size_t end = entry.size();
  while (end > 0 && entry[end - 1] == kEndMarkByte) --end;
  std::string before(entry.substr(0, end));
  std::replace(before.begin(), before.end(), kEndMarkByte, kKeptEndMarkByte);
  return before;
}

std::string IndexBeforeVisit(std::string_view index) {
  // The end marks that close the file are written over, and only those.
  size_t end = index.size();
  const size_t floor = index.size() > kAppendScan ? index.size() - kAppendScan : 0;
  while (end > floor && index[end - 1] == kEndMarkByte) --end;
  return std::string(index.substr(0, end));
}

Merged MergeEntry(std::string_view base, std::string_view ours, std::string_view theirs) {
  if (ours == theirs || theirs == base) return Merged{std::string(ours), {}};
  if (ours == base) return Merged{std::string(theirs), {}};
  const std::string before = EntryBeforeVisit(base);
  if (!StartsWith(ours, before) || !StartsWith(theirs, before)) return Refused(kChangedBase);
  std::string merged = EntryBeforeVisit(ours);
  merged.append(theirs.substr(before.size()));
  return Merged{std::move(merged), {}};
}

Merged MergeIndex(std::string_view base, std::string_view ours, std::string_view theirs) {
  if (ours == theirs || theirs == base) return Merged{std::string(ours), {}};
  if (ours == base) return Merged{std::string(theirs), {}};
  const std::string before = IndexBeforeVisit(base);
  if (!StartsWith(ours, before) || !StartsWith(theirs, before)) return Refused(kChangedBase);
  std::string merged = IndexBeforeVisit(ours);
  AddNewLines(merged, theirs.substr(before.size()));
  if (EndsInEndMark(base) && !EndsInEndMark(merged)) merged.push_back(kEndMarkByte);
  return Merged{std::move(merged), {}};
}

Merged MergeEntryCopies(std::string_view file, std::string_view copy) {
  const std::string mine = EntryBeforeVisit(file);
  const std::string other = EntryBeforeVisit(copy);
  if (StartsWith(mine, other)) return Merged{std::string(file), {}};
  if (StartsWith(other, mine)) return Merged{std::string(copy), {}};
  const size_t shared = static_cast<size_t>(
      std::mismatch(mine.begin(), mine.end(), other.begin(), other.end()).first - mine.begin());
  if (shared == 0) return Refused("the two copies share no text at their start");
  return Merged{mine + other.substr(shared), {}};
}

Merged MergeIndexCopies(std::string_view file, std::string_view copy) {
  if (file == copy) return Merged{std::string(file), {}};
  std::string merged = IndexBeforeVisit(file);
  const std::string other = IndexBeforeVisit(copy);
  const size_t shared = static_cast<size_t>(
      std::mismatch(merged.begin(), merged.end(), other.begin(), other.end()).first -
      merged.begin());
  // Only whole lines count as shared: a date written on both sides differs in its end.
  size_t line_start = shared;
  while (line_start > 0 && other[line_start - 1] != '\n' && other[line_start - 1] != '\r') {
    --line_start;
  }
  AddNewLines(merged, std::string_view(other).substr(line_start));
  if ((EndsInEndMark(file) || EndsInEndMark(copy)) && !EndsInEndMark(merged)) {
    merged.push_back(kEndMarkByte);
  }
  if (merged == file) return Merged{std::string(file), {}};
  return Merged{std::move(merged), {}};
}

}  // namespace qy
