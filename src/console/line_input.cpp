#include "console/line_input.h"

#include <algorithm>

#include "console/keys.h"

namespace qy {

namespace {

enum class Action {
  Glyph,
  ToggleInsert,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  Backspace,
  Delete,
  DeleteToEnd,
  Erase,
  Tab,
  Enter,
  Break,
  InsertOff,
  Beep,
  Ignore,
};

// What a key does while a line is edited. Keys with no meaning here beep, except the
// function keys, which are ignored in every combination with Shift, Ctrl or Alt.
Action ActionOf(std::string_view key) {
  using namespace keys;
  if (key.size() == 1) {
    const char code = key[0];
    if (static_cast<unsigned char>(code) >= 32) return Action::Glyph;
    switch (code) {
      case Ctrl('A'):
      case Ctrl('D'):
      case Ctrl('O'):
      case Ctrl('P'):
      case Ctrl('Q'):
      case Ctrl('S'):
      case Ctrl('V'):
      case Ctrl('W'):
      case Ctrl('X'):
      case Ctrl('Y'):
      case kCtrlZ:
        return Action::Glyph;  // these show their glyph
      case Ctrl('B'):
        return Action::WordLeft;
      case Ctrl('C'):
        return Action::Break;
      case Ctrl('E'):
        return Action::DeleteToEnd;
      case Ctrl('F'):
        return Action::WordRight;
      case kBackspace:
        return Action::Backspace;  // and Ctrl-H
      case kTab:
        return Action::Tab;  // and Ctrl-I
      case kCtrlJ:
        return Action::InsertOff;
      case Ctrl('K'):
        return Action::Home;
      case kEnter:
        return Action::Enter;  // and Ctrl-M
      case Ctrl('N'):
        return Action::End;
      case Ctrl('R'):
        return Action::ToggleInsert;
      case Ctrl('U'):
      case kEsc:
        return Action::Erase;
      case kCtrlBackslash:
        return Action::Right;
      case kCtrlBracket:
        return Action::Left;
      default:
        // Ctrl-G, Ctrl-L, Ctrl-T, Ctrl-6, Ctrl-minus and a typed code 0.
        return Action::Beep;
    }
  }
  if (key.size() == 2 && key[0] == '\0') {
    const auto code = static_cast<uint8_t>(key[1]);
    switch (code) {
      case kHome:
        return Action::Home;
      case kLeft:
        return Action::Left;
      case kRight:
        return Action::Right;
      case kEnd:
        return Action::End;
      case kIns:
        return Action::ToggleInsert;
      case kDel:
        return Action::Delete;
      case kCtrlLeft:
        return Action::WordLeft;
      case kCtrlRight:
        return Action::WordRight;
      case kCtrlEnd:
        return Action::DeleteToEnd;
      default:
        break;
    }
    // F1 to F10 plain and with Shift, Ctrl, Alt; F11 and F12 plain and with Shift,
    // Ctrl, Alt.
    if ((code >= kF1 && code <= F(10)) || (code >= kShiftF1 && code <= kAltF10) ||
        (code >= kF11 && code <= kAltF12)) {
      return Action::Ignore;
    }
    // Up, Down, PgUp, PgDn, Shift-Tab, Ctrl-Home, Ctrl-PgUp, Ctrl-PgDn, Ctrl-PrtSc,
    // the Alt keys, and every other extended key.
    return Action::Beep;
  }
  return Action::Ignore;  // PollKey delivers no other forms
}

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Left, Right, Home, End, the word moves, Ctrl-End, Esc, Enter and Ctrl-J switch
// insert mode off before they act.
bool EndsInsertMode(Action action) {
  switch (action) {
    case Action::Left:
    case Action::Right:
    case Action::Home:
    case Action::End:
    case Action::WordLeft:
    case Action::WordRight:
    case Action::DeleteToEnd:
    case Action::Erase:
    case Action::Enter:
    case Action::InsertOff:
      return true;
    default:
      return false;
  }
}

void Restore(Console& console, const CursorLook& look) {
  console.SetCursor(look.visible ? 1 : 0, look.first, look.last);
}

}  // namespace

CursorLook CurrentCursorLook(const Console& console) {
  const Screen& screen = console.screen();
  return {screen.CursorVisible(), screen.ShapeFirst(), screen.ShapeLast()};
}

std::optional<std::string> LineValue(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  if (line[first] == '"') {
    const size_t close = line.find('"', first + 1);
    if (close == std::string_view::npos) return std::string(line.substr(first + 1));
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(first + 1, close - first - 1));
  }
  std::string_view value = line.substr(first);
  if (value.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(value.substr(0, value.find_last_not_of(' ') + 1));
}

LineEditor::LineEditor(Console& console, CursorLook caller) : console_(console), caller_(caller) {
  console_.PrintText("? ", Ending::Stay);
  const Screen& screen = console_.screen();
  start_row_ = screen.Row();
  start_column_ = screen.Column();
  if (start_column_ == kPendingWrap) {  // "? " filled column 80: the line starts below
    ++start_row_;
    start_column_ = 1;
  }
  ShowCursor();
}

LineEditor::Place LineEditor::CellOf(size_t index) const {
  const int offset = start_column_ - 1 + static_cast<int>(index);
  return {start_row_ + offset / kColumns, offset % kColumns + 1};
}

// A line advance on the region's bottom row scrolls the region up by one.
void LineEditor::Scroll(int rows) {
  const int bottom = console_.screen().RegionBottom();
  for (int i = 0; i < rows; ++i) {
    console_.MoveCursor(bottom, 1);
    console_.PrintText("", Ending::NewLine);
  }
  start_row_ -= rows;
}

void LineEditor::KeepOnScreen(size_t index) {
  const int below = CellOf(index).row - console_.screen().RegionBottom();
  if (below > 0) Scroll(below);
}

void LineEditor::PrintFrom(size_t index, std::string_view text, Ending ending) {
  KeepOnScreen(index);
  const Place place = CellOf(index);
  console_.MoveCursor(place.row, place.column);
  if (text.empty()) {
    console_.PrintText("", ending);
    return;
  }
  // What fits in the row first, so that the rest continues at column 1 below (printed
  // from the pending-wrap state, it advances a line first, scrolling at the bottom).
  const size_t fits = std::min(text.size(), static_cast<size_t>(kPendingWrap - place.column));
  const int expected_row = CellOf(index + text.size() - 1).row;
  console_.PrintText(text.substr(0, fits), Ending::Stay);
  if (fits < text.size()) console_.PrintText(text.substr(fits), Ending::Stay);
  start_row_ -= expected_row - console_.screen().Row();
  if (ending != Ending::Stay) console_.PrintText("", ending);
}

// `from` is the first changed index, at most the line's length.
void LineEditor::Redraw(size_t from, size_t old_length) {
  std::string text = line_.substr(from);
  if (old_length > line_.size()) text.append(old_length - line_.size(), ' ');
  if (!text.empty()) PrintFrom(from, text, Ending::Stay);
  ShowCursor();
}

void LineEditor::ShowCursor() {
  KeepOnScreen(cursor_);
  const Place place = CellOf(cursor_);
  console_.MoveCursor(place.row, place.column);
  console_.SetCursor(1, insert_ ? 4 : caller_.first, caller_.last);
}

void LineEditor::Put(char glyph) {
  const size_t old_length = line_.size();
  if (insert_ || cursor_ == line_.size()) {
    if (line_.size() >= kMaxLength) return Refuse();
    line_.insert(cursor_, 1, glyph);
  } else {
    line_[cursor_] = glyph;
  }
  Redraw(cursor_++, old_length);
}

void LineEditor::PutTab() {
  const size_t blanks = 8 - cursor_ % 8;
  const size_t old_length = line_.size();
  const size_t new_length = insert_ ? old_length + blanks : std::max(old_length, cursor_ + blanks);
  if (new_length > kMaxLength) return Refuse();
  if (insert_) {
    line_.insert(cursor_, blanks, ' ');
  } else {
    line_.resize(new_length);
    std::fill_n(line_.begin() + cursor_, blanks, ' ');
  }
  const size_t from = cursor_;
  cursor_ += blanks;
  Redraw(from, old_length);
}

// The one bell of a key that changes nothing; a key of a burst that has outrun the
// keyboard's type-ahead is dropped without it.
void LineEditor::Refuse() {
  if (!console_.TypeAheadOverrun()) console_.Beep();
}

// Keys typed ahead are dropped, "*Break*" follows the typed text on its line, and the
// program ends.
void LineEditor::Break() {
  console_.DiscardKeys();
  PrintFrom(line_.size(), "*Break*", Ending::NewLine);
  Restore(console_, caller_);
  console_.EndProgram();
}

LineEditor::Step LineEditor::Take(std::string_view key) {
  const Action action = ActionOf(key);
  if (EndsInsertMode(action)) insert_ = false;
  const size_t old_length = line_.size();
  switch (action) {
    case Action::Glyph:
      Put(key[0]);
      return Step::Editing;
    case Action::ToggleInsert:
      insert_ = !insert_;
      break;
    case Action::Left:
      if (cursor_ > 0) --cursor_;
      break;
    case Action::Right:
      if (cursor_ < line_.size()) {
        ++cursor_;
      } else if (line_.size() >= kMaxLength) {
        Refuse();
      } else {
        line_ += ' ';
        Redraw(cursor_++, old_length);
        return Step::Editing;
      }
      break;
    case Action::Home:
      cursor_ = 0;
      break;
    case Action::End:
      cursor_ = line_.size();
      break;
    case Action::WordLeft:
      while (cursor_ > 0 && !IsWordCharacter(line_[cursor_ - 1])) --cursor_;
      while (cursor_ > 0 && IsWordCharacter(line_[cursor_ - 1])) --cursor_;
      break;
    case Action::WordRight:
      while (cursor_ < line_.size() && IsWordCharacter(line_[cursor_])) ++cursor_;
      while (cursor_ < line_.size() && !IsWordCharacter(line_[cursor_])) ++cursor_;
      break;
    case Action::Backspace:
      if (cursor_ > 0) {
        line_.erase(--cursor_, 1);
        Redraw(cursor_, old_length);
        return Step::Editing;
      }
      if (!line_.empty()) {  // at the start it takes the character at the cursor
        line_.erase(0, 1);
        Redraw(0, old_length);
        return Step::Editing;
      }
      break;
    case Action::Delete:
      if (cursor_ < line_.size()) {
        line_.erase(cursor_, 1);
        Redraw(cursor_, old_length);
        return Step::Editing;
      }
      break;
    case Action::DeleteToEnd:
      if (cursor_ < line_.size()) {
        line_.resize(cursor_);
        Redraw(cursor_, old_length);
        return Step::Editing;
      }
      break;
    case Action::Erase:
      line_.clear();
      cursor_ = 0;
      Redraw(0, old_length);
      return Step::Editing;
    case Action::Tab:
      PutTab();
      return Step::Editing;
    case Action::Enter:
      ShowCursor();
      console_.PrintText("", Ending::NewLine);  // below the row the cursor stands on
      return Step::Entered;
    case Action::Break:
      Break();
      break;
    case Action::InsertOff:
    case Action::Ignore:
      break;
    case Action::Beep:
      Refuse();
      break;
  }
  ShowCursor();
  return Step::Editing;
}

std::string ReadLine(Console& console) {
  const CursorLook caller = CurrentCursorLook(console);
  for (;;) {
    LineEditor editor(console, caller);
    for (;;) {
      const std::string key = console.PollKey();
      if (key.empty()) {
        console.AwaitKey();
        continue;
      }
      if (editor.Take(key) == LineEditor::Step::Entered) break;
    }
    if (std::optional<std::string> value = LineValue(editor.line())) {
      Restore(console, caller);
      return *std::move(value);
    }
    console.PrintText("", Ending::NewLine);
    console.PrintText("Redo from start", Ending::NewLine);
  }
}

}  // namespace qy
