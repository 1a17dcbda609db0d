// The screen painter against a terminal emulator: a long random walk of changes to a
// screen model, painted frame by frame with the real codes of a terminal type, fed to
// libvterm; after every frame each cell the emulator shows must be what the model's
// cell shows on that terminal (glyph, colours, bold for the bright colours where there
// are only 8, blink), and the cursor must be in the model's place, shown or hidden and
// in its shape as the model has it. The walk scrolls print regions often (the painter
// scrolls the terminal's region with them); at its end the region must be handed back.
#include <vterm.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "console/cp437.h"
#include "console/screen.h"
#include "e2e/pty_session.h"
#include "platform/tty_terminal.h"
#include "support/skip.h"

namespace qy::e2e {
namespace {

constexpr int kStepsPerCase = 4000;

// The VT100 line-drawing set as the emulator draws it (less-or-equal and greater-or-
// equal in their slanted forms): what each letter from '`' to '~' shows while the set
// is in force.
constexpr char32_t kLineSet[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a b c d e f g
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h i j k l m n o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p q r s t u v w
    0x2502, 0x2A7D, 0x2A7E, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x y z { | } ~
};

// An 80 x 25 emulator in this process, with the cursor's visibility and shape.
class Emulator {
 public:
  Emulator() {
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Emulator::Discard, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Emulator::SetTermProp;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
  }

  qy::e2e::Cell CellAt(int row, int column) const { return EmulatedCell(screen_, row, column); }

  std::string RowText(int row) const {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += CellAt(row, column).glyph;
    return text;
  }
  int CursorRow() const { return Cursor().row + 1; }
  int CursorColumn() const { return Cursor().col + 1; }
  bool CursorVisible() const { return visible_; }
  int CursorShape() const { return shape_; }

 private:
  static void Discard(const char*, size_t, void*) {}
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->visible_ = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->shape_ = value->number;
    return 1;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool visible_ = true;
  int shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

struct TerminalCase {
  const char* name;
  const char* term;
  const char* locale;
  bool utf8;  // the locale's character set, as the case needs it
  uint32_t seed;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

// What a model cell code shows as on a terminal with `codes`. In a UTF-8 locale every
// code is its own glyph; otherwise printable ASCII is itself, a code sent inside the
// line-drawing set is that set's glyph for the letter sent, and any other code shows
// as the one ASCII byte the terminal is sent for it.
std::string SeenGlyph(const TerminalCodes& codes, bool utf8, uint8_t code) {
  if (code == 0 || code == 32) return " ";
  if (utf8) return Utf8Of(code);
  const char32_t glyph = GlyphOf(code);
  if (glyph > 0x20 && glyph < 0x7f) return std::string(1, static_cast<char>(glyph));
  const std::string& sent = codes.glyph[code];
  if (sent.size() != 1 || static_cast<unsigned char>(sent[0]) < 0x20 ||
      static_cast<unsigned char>(sent[0]) >= 0x7f) {
    return "(code " + std::to_string(code) + " sent as no one printable ASCII byte)";
  }
  std::string seen;
  const auto letter = static_cast<unsigned char>(sent[0]);
  if (codes.in_line_set[code] && letter >= 0x60 && letter <= 0x7e) {
    AppendUtf8(seen, kLineSet[letter - 0x60]);
  } else {
    seen = sent;  // outside the VT100 set the emulator shows the letter itself
  }
  return seen;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
      out += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The random walk: console calls on a screen model with their arguments drawn in
// range, each described for the failure message.
class Walk {
 public:
  explicit Walk(uint32_t seed) : random_(seed) {}

  std::string Step(Screen& screen) {
    const int pick = Below(100);
    std::ostringstream said;
    if (pick < 10) {
      // A key typed as in the writer, at the cursor: a character, or a space (over a
      // blank, often).
      const std::string key(1, Below(4) == 0 ? ' ' : static_cast<char>(33 + Below(94)));
      screen.PrintText(key, Ending::Stay);
      said << "PrintText(\"" << Escaped(key) << "\", Stay)";
    } else if (pick < 50) {
      // Now and then a text that just fills the rest of the row, leaving the cursor
      // in the pending-wrap state.
      const std::string text = Below(8) == 0 ? Filler(kPendingWrap - screen.Column()) : Text();
      static constexpr Ending kEndings[] = {Ending::NewLine, Ending::Stay, Ending::NextZone};
      static constexpr const char* kEndingNames[] = {"NewLine", "Stay", "NextZone"};
      const int ending = Below(3);
      screen.PrintText(text, kEndings[ending]);
      said << "PrintText(\"" << Escaped(text) << "\", " << kEndingNames[ending] << ")";
    } else if (pick < 65) {
      std::optional<int> row;
      std::optional<int> column;
      const int which = Below(4);  // both, the row only, the column only, neither
      if (which == 0 || which == 1) {
        const int span = screen.RegionBottom() - screen.RegionTop() + 1;
        row = Below(span + 1) == span ? kRows : screen.RegionTop() + Below(span);
      }
      if (which == 0 || which == 2)
        column = Below(4) == 0 ? (Below(2) ? 1 : kColumns) : 1 + Below(kColumns);
      screen.MoveCursor(row, column);
      said << "MoveCursor(" << (row ? std::to_string(*row) : "-") << ", "
           << (column ? std::to_string(*column) : "-") << ")";
    } else if (pick < 80) {
      const int foreground = Below(32);
      const int background = Below(8);
      screen.SetColour(foreground, background);
      said << "SetColour(" << foreground << ", " << background << ")";
    } else if (pick < 86) {
      static constexpr int kShapes[][2] = {{0, 7}, {15, 15}, {7, 7}, {4, 15}, {6, 7}, {0, 31}};
      std::optional<int> visible;
      if (Below(3) != 0) visible = Below(3) == 0 ? 0 : 1;
      std::optional<int> first;
      std::optional<int> last;
      const int shape = Below(8);
      if (shape < 6) {
        first = kShapes[shape][0];
        if (kShapes[shape][1] != *first || Below(2)) last = kShapes[shape][1];
      }
      screen.SetCursor(visible, first, last);
      said << "SetCursor(" << (visible ? std::to_string(*visible) : "-") << ", "
           << (first ? std::to_string(*first) : "-") << ", " << (last ? std::to_string(*last) : "-")
           << ")";
    } else if (pick < 90) {
      // A typed line ended by Enter, as in the writer: on the region's last row the
      // region scrolls.
      const std::string text = Filler(Below(70)) + "\r";
      screen.PrintText(text, Ending::Stay);
      said << "PrintText(\"" << Escaped(text) << "\", Stay)";
    } else if (pick < 94) {
      int top = 1;
      int bottom = 24;
      if (Below(4) == 0) {
        bottom = 21;  // the writer's text area
      } else if (Below(3) != 0) {
        top = 1 + Below(kRows);
        bottom = top + Below(kRows - top + 1);
      }
      screen.SetPrintRegion(top, bottom);
      said << "SetPrintRegion(" << top << ", " << bottom << ")";
    } else {
      screen.ClearScreen();
      said << "ClearScreen()";
    }
    return said.str();
  }

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  // Mostly printable text; now and then high codes, low glyph codes and the control
  // bytes that move the cursor, blank the region or ring the bell; lengths from none to
  // a few rows, so that texts wrap and the region scrolls.
  std::string Text() {
    static constexpr uint8_t kControls[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
    const int length = Below(10) == 0 ? Below(240) : Below(24);
    std::string text;
    for (int i = 0; i < length; ++i) {
      const int kind = Below(100);
      uint8_t byte;
      if (kind < 72) {
        byte = static_cast<uint8_t>(32 + Below(95));
      } else if (kind < 86) {
        byte = static_cast<uint8_t>(128 + Below(128));
      } else if (kind < 93) {
        byte = kControls[Below(sizeof kControls)];
      } else if (kind < 99) {
        // The other low codes are glyphs; 127 too.
        static constexpr uint8_t kLowGlyphs[] = {1,  2,  3,  4,  5,  6,  8,  14, 15, 16, 17,
                                                 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 127};
        byte = kLowGlyphs[Below(sizeof kLowGlyphs)];
      } else {
        byte = 0;
      }
      text.push_back(static_cast<char>(byte));
    }
    return text;
  }

  std::string Filler(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(33 + Below(94)));
    return text;
  }

  std::mt19937 random_;
};

class PainterOracleTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(PainterOracleTest, TerminalShowsTheModelAfterEveryFrame) {
  const TerminalCase& terminal = GetParam();
  TerminalProfile profile;
  std::string error;
  if (!ReadTerminalProfile(terminal.term, terminal.locale, profile, error)) {
    QY_SKIP() << terminal.term << ": " << error;
  }
  if (profile.utf8 != terminal.utf8) QY_SKIP() << "no locale " << terminal.locale << " here";
  const TerminalCodes& codes = profile.codes;
  const bool eight_colours = codes.bright_is_bold;
  const bool has_blink = !codes.blink_on.empty();
  const bool has_visibility = !codes.hide.empty() && !codes.show.empty();
  const bool has_shapes = !codes.block_shape.empty();
  // The one cell a terminal that wraps at once, and cannot be told not to, may leave.
  const bool corner_left = codes.wraps_at_once && codes.wrap_off.empty();

  std::array<std::string, 256> seen;
  for (int code = 0; code < 256; ++code)
    seen[code] = SeenGlyph(codes, terminal.utf8, static_cast<uint8_t>(code));

  Emulator emulator;
  // A line-drawing set shifted out to must be made the G1 set first, as the terminal
  // layer does when it takes the terminal.
  if (codes.line_set_on == "\x0e") emulator.Feed("\x1b)0");
  ScreenPainter painter(profile.codes);
  Screen screen;
  Walk walk(terminal.seed);
  std::deque<std::string> recent;  // the last calls, for the failure message
  int frames = 0;
  int splits = 0;
  int scrolled_frames = 0;

  const auto model_row = [&](int row) {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += seen[screen.At(row, column).code];
    return text;
  };
  // The first cell, or cursor fault, of the frame just fed; empty when there is none.
  const auto fault = [&]() -> std::string {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        if (corner_left && row == kRows && column == kColumns) continue;
        const qy::Cell& want = screen.At(row, column);
        const qy::e2e::Cell got = emulator.CellAt(row, column);
        std::ostringstream what;
        const std::string& glyph = seen[want.code];
        if (got.glyph != glyph)
          what << " glyph \"" << got.glyph << "\", should be \"" << glyph << "\"";
        if (got.bg != want.background)
          what << " background " << got.bg << ", should be " << int{want.background};
        if (glyph != " ") {
          if (got.fg != want.foreground)
            what << " foreground " << got.fg << ", should be " << int{want.foreground};
          if (got.bold != (eight_colours && want.foreground >= 8))
            what << (got.bold ? " bold" : " not bold");
          if (has_blink && got.blink != want.blink)
            what << (got.blink ? " blinking" : " not blinking");
        }
        if (!what.str().empty()) {
          std::ostringstream out;
          out << "row " << row << ", column " << column << ":" << what.str() << "\n"
              << "  model:    |" << model_row(row) << "|\n"
              << "  emulator: |" << emulator.RowText(row) << "|\n";
          return out.str();
        }
      }
    }
    std::ostringstream out;
    const int column = std::min(screen.Column(), kColumns);
    if (emulator.CursorRow() != screen.Row() || emulator.CursorColumn() != column) {
      out << "cursor at row " << emulator.CursorRow() << ", column " << emulator.CursorColumn()
          << ", should be at row " << screen.Row() << ", column " << column << " (model column "
          << screen.Column() << ")\n";
    }
    if (has_visibility && emulator.CursorVisible() != screen.CursorVisible()) {
      out << "cursor " << (emulator.CursorVisible() ? "shown" : "hidden") << ", should be "
          << (screen.CursorVisible() ? "shown" : "hidden") << "\n";
    }
    // The two shapes with one meaning: the block filling the cell, the line under it.
    if (has_shapes && screen.CursorVisible()) {
      const int first = screen.ShapeFirst();
      const int last = screen.ShapeLast();
      int want_shape = 0;
      if (first == 0 && last == 7) want_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
      if (first == 15 && last == 15) want_shape = VTERM_PROP_CURSORSHAPE_UNDERLINE;
      if (want_shape != 0 && emulator.CursorShape() != want_shape) {
        out << "cursor shape " << emulator.CursorShape() << ", should be " << want_shape
            << " for scan lines " << first << " to " << last << "\n";
      }
    }
    return out.str();
  };

  for (int step = 0, next_frame = 0; step <= kStepsPerCase; ++step) {
    if (step == next_frame || step == kStepsPerCase) {
      if (walk.Below(250) == 0) {
        painter.Invalidate();
        recent.push_back("(the painter forgets what the terminal shows)");
      }
      std::string out;
      scrolled_frames += screen.Scrolled().count > 0;
      painter.Paint(screen, out);
      screen.Clean();
      // Whole, or in two writes split before an escape.
      size_t split = 0;
      if (walk.Below(3) == 0) {
        const size_t from = walk.Below(static_cast<int>(out.size()) + 1);
        split = out.find('\x1b', from);
        if (split == std::string::npos) split = 0;
      }
      if (split > 0) {
        emulator.Feed(std::string_view(out).substr(0, split));
        emulator.Feed(std::string_view(out).substr(split));
        ++splits;
      } else {
        emulator.Feed(out);
      }
      ++frames;
      const std::string found = fault();
      if (!found.empty()) {
        std::ostringstream calls;
        for (const std::string& call : recent) calls << "  " << call << "\n";
        FAIL() << terminal.name << ": frame " << frames << ", after step " << step << ": " << found
               << "the last calls, oldest first:\n"
               << calls.str() << "the frame's bytes: \"" << Escaped(out) << "\"";
      }
      next_frame = step + 1 + walk.Below(5);
    }
    if (step == kStepsPerCase) break;
    recent.push_back("step " + std::to_string(step + 1) + ": " + walk.Step(screen));
    while (recent.size() > 16) recent.pop_front();
  }
  EXPECT_GT(splits, 0) << "no frame was fed in two writes";
  EXPECT_GT(scrolled_frames, 50) << "too few frames with a scroll";
  // The scroll region handed back: the cursor stays where it is, and a line feed on
  // the last row scrolls the whole screen.
  std::string out;
  painter.ReleaseScrollRegion(kRows, out);
  emulator.Feed(out);
  EXPECT_EQ(emulator.CursorRow(), screen.Row());
  EXPECT_EQ(emulator.CursorColumn(), std::min(screen.Column(), kColumns));
  const std::string second_row = emulator.RowText(2);
  const std::string last_row = emulator.RowText(kRows);
  emulator.Feed(codes.MoveTo(kRows, 1) + "\n");
  EXPECT_EQ(emulator.RowText(1), second_row) << "the region was not handed back whole";
  EXPECT_EQ(emulator.RowText(kRows - 1), last_row);
  RecordProperty("frames", frames);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PainterOracleTest,
    ::testing::Values(
        // 256 colours, UTF-8 glyphs, erasing in the background, cursor shapes.
        TerminalCase{"Xterm256Utf8", "xterm-256color", "C.UTF-8", true, 1001},
        // 8 colours with bold for the bright ones; lines through the line-drawing set.
        TerminalCase{"Xterm8Ascii", "xterm", "C", false, 2002},
        // The console: 8 colours, the line-drawing set shifted in and out.
        TerminalCase{"LinuxAscii", "linux", "C", false, 3003},
        TerminalCase{"LinuxUtf8", "linux", "C.UTF-8", true, 4004},
        // Wraps at once and cannot stop: no erasing, no cursor visibility, the corner left.
        TerminalCase{"AnsiUtf8", "ansi", "C.UTF-8", true, 5005},
        // Scrolls its region, but erasing leaves the default background.
        TerminalCase{"TmuxUtf8", "tmux-256color", "C.UTF-8", true, 6006}),
    [](const ::testing::TestParamInfo<TerminalCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace qy::e2e
