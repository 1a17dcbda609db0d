#include "cli/entry_replay.h"

#include <algorithm>
#include <cstring>

#include "console/keys.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qy::cli {

namespace {

// The first byte below 32 from `at` on, or `end`; sixteen or eight bytes at a time.
const char* PrintableRunEnd(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i highest_control = _mm_set1_epi8(31);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // A byte is a control byte when the smaller of it and 31 is itself.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_control), bytes);
    const int mask = _mm_movemask_epi8(control);
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  while (end - at >= 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    // A byte below 32 sets its high bit here; bytes of 128 and above never do.
    if (((word - kOnes * 32) & ~word & kHighs) != 0) break;
    at += 8;
  }
  while (at < end && static_cast<uint8_t>(*at) >= 32) ++at;
  return at;
}

}  // namespace

void LineSink::Lines(std::string_view joined, int64_t /*count*/) {
  for (size_t at = 0; at < joined.size();) {
    const size_t end = joined.find('\n', at);
    Line(joined.substr(at, end - at));
    at = end + 1;
  }
}

EntryReplay::EntryReplay(LineSink& sink) : sink_(&sink) {
  for (Row& row : rows_) row.cells.fill(' ');
}

EntryReplay::EntryReplay(LineSink& sink, Midway) : EntryReplay(sink) {
  top_ = 0;
  next_emit_ = 0;
  started_ = true;
  midway_ = true;
}

void EntryReplay::Feed(std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  size_t plain_after = 0;  // Plain stopped here last: it is tried again past it
  bool tried = false;
  while (at < end) {
    if (column_ == 1 && row_ == deepest_ && !extended_ && RowAt(row_).used == 0 &&
        (!tried || static_cast<size_t>(at - bytes.data()) > plain_after)) {
      const char* hard = end;
      at = Plain(at, end, hard);
      tried = true;
      plain_after = static_cast<size_t>(hard - bytes.data());
      if (at == end) break;
    }
    const auto byte = static_cast<uint8_t>(*at);
    if (extended_) {
      // The writer printed the two bytes as one text: both go to the next line when
      // fewer than two columns are left.
      extended_ = false;
      if (column_ >= kWidth) LineAdvance();
      Glyph(' ');
      Key(byte);
      ++at;
      continue;
    }
    if (byte >= 32) {
      const char* run_end = PrintableRunEnd(at + 1, end);
      Run(at, static_cast<size_t>(run_end - at));
      at = run_end;
      continue;
    }
    if (byte == 0) {
      extended_ = true;
    } else {
      Key(byte);
    }
    ++at;
  }
}

void EntryReplay::Finish() {
  if (extended_) {
    extended_ = false;
    Glyph(' ');  // a 0 with no code behind it
  }
  EmitUpTo(deepest_ + 1);
  empty_lines_ = 0;
}

// Lines typed plainly, from the start of an empty line at the foot of the text: each
// of printable bytes, Tabs and Backspaces that stay within columns 1 to 79 and do not
// reach back from column 1, ended by an Enter. Such a line is its bytes with each
// Backspace taking away the byte before it, each Tab its blanks, the blanks at its end
// trimmed; its lines go to the sink together (LineSink::Lines), with no row of their
// own. The last kTextAreaRows lines before a byte that is not so (or the end of `bytes`)
// are not given: a Backspace there could still reach back into them, so the rows go on
// from their start as before. Returns where the rows go on; `hard` is the byte that
// stopped it.
const char* EntryReplay::Plain(const char* at, const char* const end, const char*& hard) {
  constexpr size_t kLongest = kWidth - 1;  // the 80th would leave the cursor waiting
  constexpr int64_t kTentative = kTextAreaRows;
  constexpr size_t kRoom = 16 * 1024;
  if (!plain_) plain_ = std::make_unique<char[]>(kRoom + 2 * kWidth);
  char* const out = plain_.get();
  struct Start {
    const char* raw;
    size_t out;
  };
  std::array<Start, kHeld> starts;  // where the last lines begin, in the bytes and in `out`
  int64_t lines = 0;                // the lines made
  int64_t given = 0;                // of them given to the sink
  size_t size = 0;
  for (;; ++lines) {
    starts[static_cast<uint64_t>(lines) & (kHeld - 1)] = {at, size};
    if (size > kRoom && lines - kTentative > given) {
      const int64_t upto = lines - kTentative;
      const size_t cut = starts[static_cast<uint64_t>(upto) & (kHeld - 1)].out;
      GiveLines(cut, upto - given);
      std::memmove(out, out + cut, size - cut);
      size -= cut;
      for (int64_t line = upto; line <= lines; ++line)
        starts[static_cast<uint64_t>(line) & (kHeld - 1)].out -= cut;
      given = upto;
    }
    const size_t begin = size;
    bool ended = false;  // by an Enter
    while (at < end) {
      const char* run_end = PrintableRunEnd(at, end);
      const size_t run = static_cast<size_t>(run_end - at);
      if (size - begin + run > kLongest) break;
      std::memcpy(out + size, at, run);
      size += run;
      at = run_end;
      if (at == end) break;
      const auto byte = static_cast<uint8_t>(*at);
      if (byte == keys::kEnter) {
        ++at;
        ended = true;
        break;
      }
      if (byte == keys::kCtrlBracket && size > begin) {
        --size;
        ++at;
        continue;
      }
      if (byte == keys::kTab) {
        const size_t column = size - begin;
        const size_t stop = (column / 8 + 1) * 8;
        if (stop > kLongest) break;
        std::memset(out + size, ' ', stop - column);
        size = begin + stop;
        ++at;
        continue;
      }
      break;
    }
    if (!ended) {
      hard = at;
      break;
    }
    while (size > begin && out[size - 1] == ' ') --size;
    out[size++] = '\n';
  }
  const int64_t keep = std::max(given, lines - kTentative);
  const Start from = starts[static_cast<uint64_t>(keep) & (kHeld - 1)];
  GiveLines(from.out, keep - given);
  return from.raw;
}

// The first `count` lines Plain made (`size` bytes of them) to the sink: the cursor goes
// to the start of the line below them.
void EntryReplay::GiveLines(size_t size, int64_t count) {
  if (count == 0) return;
  EmitUpTo(row_);  // the rows above: no Backspace reaches them any more
  const char* const out = plain_.get();
  size_t text = size;
  int64_t trailing = 0;  // empty lines at the end, held back as Emit holds them
  while (text > 0 && out[text - 1] == '\n' && (text == 1 || out[text - 2] == '\n')) {
    --text;
    ++trailing;
  }
  if (text > 0) {
    for (; empty_lines_ > 0; --empty_lines_) sink_->Line("");
    sink_->Lines(std::string_view(out, text), count - trailing);
  }
  empty_lines_ += trailing;
  started_ = true;
  row_ += count;
  deepest_ = row_;
  next_emit_ = row_;
  Row& fresh = RowAt(row_);
  fresh.cells.fill(' ');
  fresh.used = 0;
  SetTop(deepest_ - (kTextAreaRows - 1));
}

// Printable bytes, many at a time: what Glyph does for each.
void EntryReplay::Run(const char* bytes, size_t count) {
  while (count > 0) {
    if (column_ == kPending) LineAdvance();
    const size_t room = static_cast<size_t>(kPending - column_);
    const size_t take = std::min(count, room);
    Row& row = RowAt(row_);
    std::memcpy(row.cells.data() + column_ - 1, bytes, take);
    column_ += static_cast<int>(take);
    row.used = std::max(row.used, column_ - 1);
    bytes += take;
    count -= take;
  }
}

void EntryReplay::Glyph(char code) {
  if (column_ == kPending) LineAdvance();
  Row& row = RowAt(row_);
  row.cells[column_ - 1] = code;
  row.used = std::max(row.used, column_);
  ++column_;
}

// A one-byte text printed while the cursor waits after column 80 moves to the next row
// before the byte takes effect.
void EntryReplay::FitOne() {
  if (column_ == kPending) LineAdvance();
}

void EntryReplay::Key(uint8_t byte) {
  if (byte == keys::kCtrlBracket) {
    Back();
    return;
  }
  if (byte >= 32 || byte == 0) {
    Glyph(byte == 0 ? ' ' : static_cast<char>(byte));
    return;
  }
  FitOne();
  switch (byte) {
    case keys::Ctrl('G'):
      return;
    case keys::kTab:
      do {
        Glyph(' ');
      } while ((column_ - 1) % 8 != 0);
      return;
    case keys::kCtrlJ:
    case keys::kEnter:
      LineAdvance();
      return;
    case keys::Ctrl('K'):
    case keys::Ctrl('L'):
      FreshLine();
      SetTop(row_);
      return;
    case keys::kCtrlBackslash:
      if (column_ >= kWidth) {
        MoveDown();
        column_ = 1;
      } else {
        ++column_;
      }
      return;
    case keys::kCtrl6:
      return;
    case keys::kCtrlMinus:
      MoveDown();
      return;
    default:
      Glyph(static_cast<char>(byte));
  }
}

// Backspace as the writer showed it: cursor left, a blank, cursor left, each printed as
// a text of its own. From column 1 the cursor goes to column 80 of the row above,
// except on the text area's top row.
void EntryReplay::Back() {
  auto left = [this] {
    FitOne();
    if (column_ > 1) {
      --column_;
    } else if (row_ != top_) {
      --row_;
      column_ = kWidth;
    } else if (midway_ && top_ == 0) {
      reached_back_ = true;  // the whole record's replay may have gone up here
    }
  };
  left();
  Glyph(' ');
  left();
}

void EntryReplay::LineAdvance() {
  MoveDown();
  column_ = 1;
}

void EntryReplay::MoveDown() {
  ++row_;
  if (row_ <= deepest_) return;
  deepest_ = row_;
  Row& fresh = RowAt(row_);
  fresh.cells.fill(' ');
  fresh.used = 0;
  // The writer's text area scrolled: its top row went out of Backspace's reach.
  SetTop(deepest_ - (kTextAreaRows - 1));
}

// A new line below the text, unless the cursor is at the start of an empty line. Every
// row below the cursor is empty, so nothing comes after the new line.
void EntryReplay::FreshLine() {
  const Row& row = RowAt(row_);
  const bool empty = std::all_of(row.cells.begin(), row.cells.begin() + row.used,
                                 [](char cell) { return cell == ' '; });
  if (column_ == 1 && empty) return;
  LineAdvance();
}

void EntryReplay::SetTop(int64_t top) {
  if (top <= top_) return;
  top_ = top;
  EmitUpTo(top_);
}

void EntryReplay::EmitUpTo(int64_t row) {
  while (next_emit_ < row) Emit(next_emit_++);
}

void EntryReplay::Emit(int64_t row) {
  const Row& held = RowAt(row);
  int length = held.used;
  while (length > 0 && held.cells[length - 1] == ' ') --length;
  if (length == 0) {
    if (started_ || row >= 0) {
      started_ = true;
      ++empty_lines_;
    }
    return;
  }
  started_ = true;
  for (; empty_lines_ > 0; --empty_lines_) sink_->Line("");
  sink_->Line(std::string_view(held.cells.data(), static_cast<size_t>(length)));
}

}  // namespace qy::cli
