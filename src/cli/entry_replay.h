// An entry's keystroke record turned back into the text the writer's screen showed while
// it was typed, line by line, on a page that never scrolls and has no bottom.
//
// The rules are the writer's: every key was printed as its own text, so a key pressed
// while the cursor waited after column 80 moved to the next row first. A printable byte
// is its code page 437 glyph; a line longer than 80 columns goes on on the next; 13
// (Enter) and 10 start the next line, so Enter right after the 80th character leaves an
// empty line; 9 blanks up to the next stop of 8; 7 (the bell) shows nothing; 29
// (Backspace) blanks the character before the cursor and stays on it, from column 1 in
// column 80 of the line above; an extended key (0 and its code) shows as an empty cell
// and its code's glyph, both on the next line when fewer than two columns are left.
//
// Where the writer's screen lost text, the replay keeps every typed character visible:
// - 12 (Ctrl-L cleared the text area) and 11 (the cursor went to the text area's top
//   row, and later keys overwrote what stood there) start a new line below the text
//   (none when the cursor is at the start of an empty line already);
// - 30 (cursor up, then later keys overwrote the line above) does not move;
// - 28 (cursor right) and 31 (cursor down) move into empty space, as on a page with no
//   bottom.
// With those, everything behind the cursor is always blank, so only Backspace ever
// changes a cell that holds text, as it did for the writer. Backspace reaches back no
// further than the writer's text area did: its 21 rows, and the top row after a Ctrl-L
// or Ctrl-K. A line above that is finished, so the replay holds at most 32 lines.
//
// A byte 26 is shown as its glyph like any other; the replay has no end mark of its own.
//
// Most lines are typed plainly (printable bytes, Tabs and Backspaces within columns 1 to
// 79, then Enter): fed many at once, those are taken straight from the bytes and given
// to the sink together (LineSink::Lines), without the rows, except the last 21 before
// anything else, which a Backspace could still reach.
//
// Lines go to the sink as code page 437 bytes (an empty cell as a blank), blanks at
// their ends trimmed. Empty lines at the end of an entry are left out, and so are empty
// lines above the row where typing began (Backspace there reached into them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qy::cli {

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Line(std::string_view cp437) = 0;
  // `count` lines at once, each followed by a 10 (no line holds one), the last not
  // empty: as many calls of Line.
  virtual void Lines(std::string_view joined, int64_t count);
};

class EntryReplay {
 public:
  explicit EntryReplay(LineSink& sink);
  // A replay that begins in the middle of a record, right after an Enter that was a key
  // (not the code of an extended key): the cursor at the start of an empty line, the
  // lines before it not held. It replays the rest as the whole record's replay does,
  // unless a Backspace at the start of that first line would have reached into the
  // lines before it (ReachedBack); its lines have their numbers from its first line.
  struct Midway {};
  EntryReplay(LineSink& sink, Midway);

  // Midway: a Backspace went back from the start of the first line, where a replay of
  // the whole record could have gone on into the line before.
  bool ReachedBack() const { return reached_back_; }
  // Midway: the first line is beyond Backspace's reach (the text area scrolled past it),
  // so what follows replays as in the whole record whatever came before.
  bool PastFirstLine() const { return top_ > 0; }
  // The lines above the cursor's go to the sink, the empty ones at their end held back
  // as ever (PendingEmpty): for a replay that stops where a midway one goes on.
  void EmitAboveCursor() { EmitUpTo(row_); }
  int64_t PendingEmpty() const { return empty_lines_; }
  // Its lines go to `sink` from now on.
  void Redirect(LineSink& sink) { sink_ = &sink; }

  // The record's bytes, in any pieces.
  void Feed(std::string_view bytes);
  // The end of the record: the lines still held go to the sink.
  void Finish();

 private:
  static constexpr int kWidth = 80;
  static constexpr int kPending = 81;        // after a glyph in column 80
  static constexpr int kTextAreaRows = 21;   // the writer's rows 1 to 21
  static constexpr int kRowsAboveStart = 4;  // typing began on row 5
  static constexpr int kHeld = 32;           // a power of two above 21 + 4

  struct Row {
    std::array<char, kWidth> cells;
    int used = 0;  // cells beyond this one are blank
  };

  Row& RowAt(int64_t row) { return rows_[static_cast<uint64_t>(row) & (kHeld - 1)]; }
  const char* Plain(const char* at, const char* end, const char*& hard);
  void GiveLines(size_t size, int64_t count);
  void Run(const char* bytes, size_t count);
  void Key(uint8_t byte);
  void Control(uint8_t byte);
  void Glyph(char code);
  void FitOne();
  void LineAdvance();
  void MoveDown();
  void FreshLine();
  void Back();
  void SetTop(int64_t top);
  void Emit(int64_t row);
  void EmitUpTo(int64_t row);

  LineSink* sink_;
  std::array<Row, kHeld> rows_{};
  int64_t row_ = 0;                 // the cursor's row on the page; typing began on row 0
  int column_ = 1;                  // 1 to 81
  int64_t deepest_ = 0;             // the lowest row the cursor has been on
  int64_t top_ = -kRowsAboveStart;  // the text area's top row, as far as Backspace goes
  int64_t next_emit_ = -kRowsAboveStart;
  bool started_ = false;     // a line has gone out (or row 0 was reached)
  int64_t empty_lines_ = 0;  // empty lines not sent yet: only text after them sends them
  bool extended_ = false;    // a 0 came; its code follows
  bool midway_ = false;      // began after the record's start (Midway)
  bool reached_back_ = false;
  std::unique_ptr<char[]> plain_;  // Plain's lines joined by 10s, made when first needed
};

}  // namespace qy::cli
