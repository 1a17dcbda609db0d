#include "store/diary_merge.h"

#include <algorithm>
#include <set>

#include "console/field_reader.h"
#include "seal/sealed_entry.h"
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

bool LooksSealed(std::string_view entry) { return entry.starts_with(seal::kStreamMark); }

// A sealed entry as the next visit leaves it: a torn last record (or a stream's start
// with no message behind it) cut off. None when the bytes are not a row of sealed
// records (damaged, or a plain entry), and when not one message is whole: plain text that
// begins like a stream must never be cut off as a torn record.
std::optional<std::string> SealedBeforeVisit(std::string_view entry) {
  size_t at = 0;
  size_t keep = 0;  // where the whole records end, less a stream start with no message
  while (at < entry.size()) {
    seal::Frame frame;
    const seal::FrameRead read = seal::ReadFrame(entry.substr(at), frame);
    if (read == seal::FrameRead::NeedMore) break;
    if (read == seal::FrameRead::Invalid) return std::nullopt;
    if (at == 0 && frame.kind != seal::FrameKind::StreamStart) return std::nullopt;
    at += frame.size;
    if (frame.kind == seal::FrameKind::Message) keep = at;
  }
  if (keep == 0 && !entry.empty()) return std::nullopt;
  return std::string(entry.substr(0, keep));
}

constexpr char kDamagedSeal[] =
    "a sealed entry that is damaged, or a plain one that starts like one";

Merged MergeSealedEntry(std::string_view base, std::string_view ours, std::string_view theirs) {
  const std::optional<std::string> before = SealedBeforeVisit(base);
  const std::optional<std::string> mine = SealedBeforeVisit(ours);
  const std::optional<std::string> other = SealedBeforeVisit(theirs);
  if (!before || !mine || !other) return Refused(kDamagedSeal);
  if (!StartsWith(ours, *before) || !StartsWith(theirs, *before)) {
    return Refused("a copy changed sealed text the other one has");
  }
  const std::string_view added = theirs.substr(before->size());
  if (!added.empty() && !LooksSealed(added)) return Refused(kDamagedSeal);
  return Merged{*mine + std::string(added), {}};
}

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
  if (LooksSealed(base) || LooksSealed(ours) || LooksSealed(theirs)) {
    return MergeSealedEntry(base, ours, theirs);
  }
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
  if (LooksSealed(file) || LooksSealed(copy)) {
    // Whole records only: the records both copies start with are the common base.
    const std::optional<std::string> mine = SealedBeforeVisit(file);
    const std::optional<std::string> other = SealedBeforeVisit(copy);
    if (!mine || !other) return Refused(kDamagedSeal);
    size_t shared = 0;
    while (shared < mine->size() && shared < other->size()) {
      seal::Frame a, b;
      seal::ReadFrame(std::string_view(*mine).substr(shared), a);
      seal::ReadFrame(std::string_view(*other).substr(shared), b);
      if (a.size != b.size || mine->compare(shared, a.size, *other, shared, b.size) != 0) break;
      shared += a.size;
    }
    const std::string_view added = std::string_view(*other).substr(shared);
    if (added.empty() || std::string_view(*mine).ends_with(added)) {
      return Merged{std::string(file), {}};
    }
    if (shared == mine->size()) return Merged{*other, {}};
    if (shared == 0 || !LooksSealed(added)) return Refused("the two copies share no visit");
    return Merged{*mine + std::string(added), {}};
  }
  const std::string mine = EntryBeforeVisit(file);
  const std::string other = EntryBeforeVisit(copy);
  if (StartsWith(mine, other)) return Merged{std::string(file), {}};
  if (StartsWith(other, mine)) return Merged{std::string(copy), {}};
  const size_t shared = static_cast<size_t>(
      std::mismatch(mine.begin(), mine.end(), other.begin(), other.end()).first - mine.begin());
  if (shared == 0) return Refused("the two copies share no text at their start");
  // Merged before (a run cut off after its merge reached the disk): the copy's own text
  // ends the file already.
  if (std::string_view(mine).ends_with(std::string_view(other).substr(shared))) {
    return Merged{std::string(file), {}};
  }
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
