#include "platform/tty_terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <initializer_list>
#include <cstdlib>

#include "console/cp437.h"
#include "console/failure.h"
#include "platform/locale_glyphs.h"

// terminfo. <term.h> defines every capability's long name as a macro (lines, bell,
// cursor_address, ...), so no name in this file may be one of those.
#include <curses.h>
#include <term.h>

namespace qy {

namespace {

// ---------------------------------------------------------------------------------
// Reading terminfo

std::string* g_tputs_sink = nullptr;

int PutIntoSink(int c) {
  g_tputs_sink->push_back(static_cast<char>(c));
  return c;
}

// A capability string with its padding marks resolved (no delay bytes are sent).
std::string Padded(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  g_tputs_sink = &out;
  tputs(text, 1, PutIntoSink);
  g_tputs_sink = nullptr;
  return out;
}

// A string with its padding marks ("$<5>") taken out, as tputs sends it when the line
// speed asks for no delay; for strings made after the entry is put away.
std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* c = text; c != nullptr && *c; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = c + 2;
      while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
      if (*end == '>') {
        c = end;
        continue;
      }
    }
    out.push_back(*c);
  }
  return out;
}

const char* RawCap(const char* name) {
  char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return nullptr;
  return text;
}

std::string Cap(const char* name) { return Padded(RawCap(name)); }

std::string CapWith(const char* name, long first, long second = 0) {
  const char* text = RawCap(name);
  if (text == nullptr) return {};
  return Padded(tiparm(text, first, second));
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

int Number(const char* name) { return tigetnum(name); }

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool StartsWithAny(const std::string& term, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes) {
    if (StartsWith(term, prefix)) return true;
  }
  return false;
}

// Terminal families that take the cursor-style control (DECSCUSR) without saying so
// in their entry (st's own type is "st" or "st-...").
bool TakesCursorStyle(const std::string& term) {
  return term == "st" || StartsWithAny(term, {"xterm", "tmux", "vte", "foot", "alacritty", "wezterm",
                                              "kitty", "rxvt", "st-", "mlterm", "konsole", "screen"});
}

// Those that take the cursor colour (OSC 12, reset by OSC 112); screen and the Linux
// console would show it as text or misread it.
bool TakesCursorColour(const std::string& term) {
  return term == "st" || StartsWithAny(term, {"xterm", "tmux", "vte", "foot", "alacritty", "wezterm",
                                              "kitty", "rxvt", "st-", "konsole"});
}

// Those whose entry may claim 8 colours where the terminal draws 256, and that answer
// a palette question, so they are asked.
bool MayHave256Colours(const std::string& term) { return StartsWithAny(term, {"xterm", "mlterm"}); }

// Keypad transmit as the entry gives it, without the keypad's application mode (ESC =
// and ESC >): in that mode rxvt, st and mlterm send the keypad's digit codes for its
// arrows with Num Lock off. In numeric mode every terminal sends the arrow and editing
// keys there with Num Lock off and digits with it on; the cursor keys' own mode stays.
std::string WithoutKeypadMode(std::string text, const char* mode) {
  for (size_t at = text.find(mode); at != std::string::npos; at = text.find(mode)) text.erase(at, 2);
  return text;
}

// DOS numbers its colours with blue as bit 0, curses with red as bit 0.
int CursesColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

// The xterm palette entries nearest the VGA colours, by DOS colour number, and their
// RGB values for terminals that take direct colour.
constexpr int kPalette[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr long kPaletteRgb[16] = {0x000008, 0x0000af, 0x00af00, 0x00afaf, 0xaf0000, 0xaf00af,
                                  0xaf5f00, 0xa8a8a8, 0x585858, 0x5f5fff, 0x5fff5f, 0x5fffff,
                                  0xff5f5f, 0xff5fff, 0xffff5f, 0xffffff};
// (Direct-colour entries read values below 8 as the theme's colours: black is 0x000008.)

// NO_COLOR set and not empty: the terminal is drawn on as one without colours.
bool ColoursRefused() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && *no_colour != '\0';
}

// The 256-colour codes, for a terminal that answers as one though its entry says less.
void Read256Colours(TerminalProfile& profile) {
  for (int dos = 0; dos < 16; ++dos) {
    profile.wide_foreground[dos] = "\x1b[38;5;" + std::to_string(kPalette[dos]) + "m";
  }
  for (int dos = 0; dos < 8; ++dos) {
    profile.wide_background[dos] = "\x1b[48;5;" + std::to_string(kPalette[dos]) + "m";
  }
}

// The cursor in the working colour, light red, so it shows on the program's black
// whatever the terminal's own colours (a cursor drawn in a black-on-white terminal's
// foreground would vanish on black cells): "rgb:rr/gg/bb", or "#rrggbb" for mlterm.
std::string CursorColour(bool hash_form = false) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string spec = hash_form ? "#" : "rgb:";
  for (int shift : {16, 8, 0}) {
    const long part = (kPaletteRgb[12] >> shift) & 0xff;
    if (shift != 16 && !hash_form) spec += '/';
    spec += kDigits[part >> 4];
    spec += kDigits[part & 15];
  }
  return spec;
}

void ReadColours(TerminalCodes& codes) {
  const int colours = ColoursRefused() ? 0 : Number("colors");
  const bool has_setaf = RawCap("setaf") != nullptr;
  const bool has_setf = RawCap("setf") != nullptr;
  if (colours > 256 && has_setaf) {
    for (int dos = 0; dos < 16; ++dos) codes.foreground[dos] = CapWith("setaf", kPaletteRgb[dos]);
    for (int dos = 0; dos < 8; ++dos) codes.background[dos] = CapWith("setab", kPaletteRgb[dos]);
  } else if (colours >= 256 && has_setaf) {
    for (int dos = 0; dos < 16; ++dos) codes.foreground[dos] = CapWith("setaf", kPalette[dos]);
    for (int dos = 0; dos < 8; ++dos) codes.background[dos] = CapWith("setab", kPalette[dos]);
  } else if (colours >= 16 && has_setaf) {
    for (int dos = 0; dos < 16; ++dos) {
      codes.foreground[dos] = CapWith("setaf", CursesColour(dos & 7) + (dos & 8));
    }
    for (int dos = 0; dos < 8; ++dos) codes.background[dos] = CapWith("setab", CursesColour(dos));
  } else if (colours >= 8 && (has_setaf || has_setf)) {
    // setf and setb number their colours the DOS way.
    for (int dos = 0; dos < 16; ++dos) {
      codes.foreground[dos] = has_setaf ? CapWith("setaf", CursesColour(dos & 7)) : CapWith("setf", dos & 7);
    }
    for (int dos = 0; dos < 8; ++dos) {
      codes.background[dos] = has_setaf ? CapWith("setab", CursesColour(dos)) : CapWith("setb", dos);
    }
    codes.bright_is_bold = true;
  } else {
    codes.bright_is_bold = true;  // no colours: the bright ones at least stand out
  }
  if (codes.bold_on.empty()) codes.bright_is_bold = false;
}

// ---------------------------------------------------------------------------------
// Glyphs for a locale that is not UTF-8

// The line-drawing set's letter for a code: lines and corners (double ones drawn
// single), the solid block, and a few symbols. 0: none.
char LineSetLetter(int code) {
  switch (code) {
    case 179: case 186: return 'x';
    case 196: case 205: return 'q';
    case 218: case 201: case 213: case 214: return 'l';
    case 191: case 187: case 184: case 183: return 'k';
    case 192: case 200: case 212: case 211: return 'm';
    case 217: case 188: case 190: case 189: return 'j';
    case 195: case 204: case 198: case 199: return 't';
    case 180: case 185: case 181: case 182: return 'u';
    case 194: case 203: case 209: case 210: return 'w';
    case 193: case 202: case 207: case 208: return 'v';
    case 197: case 206: case 216: case 215: return 'n';
    case 219: return '0';
    case 4: return '`';
    case 248: return 'f';
    case 241: return 'g';
    case 242: return 'z';
    case 243: return 'y';
    case 227: return '{';
    case 156: return '}';
    case 7: case 249: case 250: return '~';
    case 24: return '-';
    case 25: return '.';
    case 26: return '+';
    case 27: return ',';
    default: return 0;
  }
}

struct LocaleInfo {
  bool utf8 = true;
  locale_t handle = nullptr;
};

void BuildGlyphs(const LocaleInfo& locale, TerminalCodes& codes) {
  // The pairs of the entry's line-drawing map: the set's letter, then what to send.
  std::array<char, 128> line_set{};
  if (const char* pairs = RawCap("acsc"); pairs != nullptr && !codes.line_set_on.empty()) {
    for (size_t i = 0; pairs[i] && pairs[i + 1]; i += 2) {
      line_set[static_cast<unsigned char>(pairs[i]) & 127] = pairs[i + 1];
    }
  }
  for (int code = 0; code < 256; ++code) {
    codes.in_line_set[code] = false;
    if (code == 0 || code == 32) {
      codes.glyph[code] = " ";
      continue;
    }
    if (locale.utf8) {
      codes.glyph[code] = Utf8Of(static_cast<uint8_t>(code));
      continue;
    }
    const char32_t glyph = GlyphOf(static_cast<uint8_t>(code));
    if (glyph > 0x20 && glyph < 0x7f) {
      codes.glyph[code] = std::string(1, static_cast<char>(glyph));
      continue;
    }
    // The locale's own character, when its character set has this one in one byte.
    if (const std::optional<char> byte = LocaleByte(locale.handle, glyph)) {
      codes.glyph[code] = std::string(1, *byte);
      continue;
    }
    if (const char letter = LineSetLetter(code); letter != 0 && line_set[letter] != 0) {
      codes.glyph[code] = std::string(1, line_set[letter]);
      codes.in_line_set[code] = true;
      continue;
    }
    codes.glyph[code] = std::string(1, AsciiStandIn(static_cast<uint8_t>(code)));
  }
}

// Typed characters in an 8-bit character set: the character of each byte 128-255.
// Most terminals in a locale that is plain ASCII still send UTF-8, so only a set in
// which most high bytes are characters is read a byte at a time.
void ReadHighBytes(const LocaleInfo& locale, TerminalProfile& profile) {
  profile.eight_bit_input = false;
  if (locale.utf8 || locale.handle == nullptr) return;
  const locale_t previous = uselocale(locale.handle);
  int characters = 0;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    mbstate_t state{};
    if (mbrtowc(&out, &in, 1, &state) == 1 && out >= 0xa0) {
      profile.high_bytes[byte - 0x80] = static_cast<char32_t>(out);
      ++characters;
    }
  }
  uselocale(previous);
  profile.eight_bit_input = characters >= 64;
}

// ---------------------------------------------------------------------------------
// Writing

// Once an ending signal has come, the terminal gets half a second at most for each small
// part: one that takes nothing more (a stalled connection) must not keep the program
// from storing the typed text and ending. The signal itself cuts short a write that
// was waiting (ending signals are not restarted).
constexpr size_t kEndingPart = 256;
constexpr int kEndingWaitMs = 500;

// Functions marked hot are on the path from a typed key to its echo: the compiler
// keeps them together, so that path touches few pages of code.
[[gnu::hot]] bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t part = bytes.size() - done;
    if (SignalWatch::TerminatePending()) [[unlikely]] {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, kEndingWaitMs) <= 0 || !(out.revents & POLLOUT)) return false;
      part = std::min(part, kEndingPart);
    }
    const ssize_t wrote = write(fd, bytes.data() + done, part);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

constexpr int kAnswerWaitMs = 200;
constexpr const char* kKittyBasePush = "\x1b[>1u";  // Esc and Alt chords disambiguated
constexpr const char* kKittyPush = "\x1b[>29u";  // all keys as escape codes, with text
constexpr const char* kKittyPop = "\x1b[<u";

}  // namespace

bool ReadTerminalProfile(const std::string& term, const std::string& locale_name,
                         TerminalProfile& profile, std::string& error) {
  int status = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != OK) {
    error = status == -1 ? "the terminfo database cannot be found"
                         : "the terminal type \"" + term + "\" is not known";
    return false;
  }
  TerminalCodes& codes = profile.codes;
  const char* address = RawCap("cup");
  if (address == nullptr || Flag("hc")) {
    error = "the terminal type \"" + term + "\" cannot place the cursor";
    del_curterm(cur_term);
    return false;
  }
  codes.address = [format = std::string(address)](int row, int column) {
    return WithoutPadding(tiparm(format.c_str(), row - 1, column - 1));
  };
  codes.clear_all = Cap("clear");
  if (codes.clear_all.empty()) codes.clear_all = codes.MoveTo(1, 1) + Cap("ed");
  codes.plain = Cap("sgr0");
  if (!codes.plain.empty()) {
    codes.bold_on = Cap("bold");
    codes.blink_on = Cap("blink");
  }
  ReadColours(codes);
  if (Flag("bce")) codes.erase_to_end = Cap("el");
  if (const char* region = RawCap("csr"); region != nullptr) {
    codes.scroll_region = [format = std::string(region)](int top, int bottom) {
      return WithoutPadding(tiparm(format.c_str(), top - 1, bottom - 1));
    };
  }
  codes.scroll_up = Cap("ind");
  if (const char* up_by = RawCap("indn"); up_by != nullptr) {
    codes.scroll_up_by = [format = std::string(up_by)](int count) {
      return WithoutPadding(tiparm(format.c_str(), count));
    };
  }
  codes.left_one = Cap("cub1");
  if (const char* to_column = RawCap("hpa"); to_column != nullptr) {
    codes.column_code = [format = std::string(to_column)](int column) {
      return WithoutPadding(tiparm(format.c_str(), column - 1));
    };
  }
  codes.to_first_column = Cap("cr");
  codes.down_one = Cap("cud1");
  codes.hide = Cap("civis");
  codes.show = Cap("cnorm");
  if (RawCap("Ss") != nullptr) {
    codes.block_shape = CapWith("Ss", 1);
    codes.underline_shape = CapWith("Ss", 3);
    profile.shape_reset = Cap("Se");
    if (profile.shape_reset.empty()) profile.shape_reset = "\x1b[0 q";
  } else if (TakesCursorStyle(term)) {
    codes.block_shape = "\x1b[1 q";
    codes.underline_shape = "\x1b[3 q";
    profile.shape_reset = "\x1b[0 q";
  }
  // Without colours (NO_COLOR) the cursor keeps the terminal's colour, and the
  // palette question is not asked.
  const bool colours_refused = ColoursRefused();
  const char* set_cursor_colour = RawCap("Cs");
  if (colours_refused) {
    // nothing: the terminal's own cursor colour
  } else if (set_cursor_colour != nullptr && RawCap("Cr") != nullptr) {
    profile.cursor_colour_on = Padded(tiparm(set_cursor_colour, CursorColour().c_str()));
    profile.cursor_colour_off = Cap("Cr");
  } else if (StartsWith(term, "mlterm")) {
    // mlterm leaves OSC 12 alone; it takes the colour through its own setting control,
    // and an empty value puts its default back.
    profile.cursor_colour_on = "\x1b]5379;cursor_bg_color=" + CursorColour(true) + "\a";
    profile.cursor_colour_off = "\x1b]5379;cursor_bg_color=\a";
  } else if (TakesCursorColour(term)) {
    profile.cursor_colour_on = "\x1b]12;" + CursorColour() + "\x1b\\";
    profile.cursor_colour_off = "\x1b]112\x1b\\";
  }
  profile.ask_palette = !colours_refused && Number("colors") < 256 && MayHave256Colours(term);
  if (profile.ask_palette) Read256Colours(profile);
  codes.wraps_at_once = Flag("am") && !Flag("xenl");
  codes.wrap_off = Cap("rmam");
  codes.wrap_on = Cap("smam");
  if (codes.wrap_on.empty()) codes.wrap_off.clear();
  codes.line_set_on = Cap("smacs");
  codes.line_set_off = Cap("rmacs");
  if (codes.line_set_off.empty()) codes.line_set_on.clear();

  profile.keypad_on = WithoutKeypadMode(Cap("smkx"), "\x1b=");
  profile.keypad_off = WithoutKeypadMode(Cap("rmkx"), "\x1b>");
  profile.bell_code = Cap("bel");
  if (profile.bell_code.empty()) profile.bell_code = "\a";
  profile.meta_escape = StartsWithAny(term, {"xterm", "mlterm"});
  // alacritty sends its keypad's Enter as a line feed, in either keypad mode; Ctrl-J,
  // which sends the same, is then Enter too.
  profile.line_feed_is_enter = StartsWith(term, "alacritty");
  profile.entry_rows = Number("lines");
  profile.entry_columns = Number("cols");

  LocaleInfo locale;
  locale.handle = newlocale(LC_CTYPE_MASK, locale_name.c_str(), static_cast<locale_t>(0));
  if (locale.handle == static_cast<locale_t>(0)) {
    locale.handle = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }
  if (locale.handle != static_cast<locale_t>(0)) {
    locale.utf8 = LocaleIsUtf8(locale.handle);
  }
  profile.utf8 = locale.utf8;
  BuildGlyphs(locale, codes);
  ReadHighBytes(locale, profile);
  if (locale.handle != static_cast<locale_t>(0)) freelocale(locale.handle);

  del_curterm(cur_term);
  return true;
}

// ---------------------------------------------------------------------------------
// ScreenPainter

ScreenPainter::ScreenPainter(TerminalCodes codes)
    : codes_(std::move(codes)), address_size_(static_cast<int>(codes_.MoveTo(kRows, kColumns).size())) {}

void ScreenPainter::UseColours(const std::array<std::string, 16>& foreground,
                               const std::array<std::string, 8>& background) {
  codes_.foreground = foreground;
  codes_.background = background;
  codes_.bright_is_bold = false;
  full_ = true;
}

[[gnu::hot]] void ScreenPainter::Paint(const Screen& screen, std::string& out) {
  const bool full = full_;
  if (full) {
    full_ = false;
    out += codes_.plain;
    pen_ = Pen{};
    if (!codes_.erase_to_end.empty()) {
      // Clearing fills with the current background: black, as the model's blanks.
      const Shown blank{32, 0, 0, false};
      UsePen(blank, out);
      out += codes_.clear_all;
      for (auto& row : shown_) row.fill(blank);
    } else {
      out += codes_.clear_all;
      for (auto& row : shown_) row.fill(Shown{});
    }
    for (auto& row : painted_) row.fill(~0u);
    cursor_known_ = false;
    visible_ = -1;
    shape_ = -1;
  }
  // Rows compared whole: every row after Invalidate, a scrolled region that the
  // terminal could not scroll. Only the changed rows are visited.
  constexpr uint32_t kAllRows = (1u << kRows) - 1;
  uint32_t whole = full ? kAllRows : 0;
  if (const ScrollRecord& scrolled = screen.Scrolled(); scrolled.count > 0 && !full) [[unlikely]] {
    if (!ScrollTerminal(scrolled, out)) {
      whole = ((1u << scrolled.bottom) - 1) & ~((1u << (scrolled.top - 1)) - 1);
    }
  }
  for (uint32_t rows = screen.DirtyRows() | whole; rows != 0; rows &= rows - 1) {
    const int row = std::countr_zero(rows) + 1;
    if (whole & (1u << (row - 1))) [[unlikely]] {
      PaintRow(screen, row, 1, kColumns, out);
    } else {
      PaintRow(screen, row, screen.DirtyFirst(row), screen.DirtyLast(row), out);
    }
  }
  PlaceCursor(screen, out);
}

// Scrolls the terminal's region as the model scrolled its own, and moves the shadow
// with it; false where the terminal cannot (the region's rows are then painted whole).
// The region stays set: a line feed from its bottom row, which would scroll it, is
// never used to move the cursor.
bool ScreenPainter::ScrollTerminal(const ScrollRecord& scrolled, std::string& out) {
  const int count = scrolled.count;
  if (!codes_.scroll_region || (codes_.scroll_up.empty() && !codes_.scroll_up_by) ||
      count > scrolled.bottom - scrolled.top) {
    return false;
  }
  // A terminal that wraps at once would scroll the region at a glyph in column 80 of
  // its bottom row, where it cannot be told not to wrap.
  if (codes_.wraps_at_once && codes_.wrap_off.empty()) return false;
  if (region_ != Region::kSet || region_top_ != scrolled.top || region_bottom_ != scrolled.bottom) {
    out += codes_.scroll_region(scrolled.top, scrolled.bottom);
    region_ = Region::kSet;
    region_top_ = scrolled.top;
    region_bottom_ = scrolled.bottom;
    cursor_known_ = false;  // many terminals home the cursor
  }
  // Where erasing fills with the current background, the rows that come in take the
  // model's blank; elsewhere the terminal's default, which is no colour of the model's.
  const bool erases_in_colour = !codes_.erase_to_end.empty();
  const Shown blank = erases_in_colour ? Shown{32, 0, static_cast<uint8_t>(scrolled.background), false} : Shown{};
  if (erases_in_colour) UsePen(blank, out);
  // An index scrolls from the region's bottom row.
  if (!cursor_known_ || cursor_row_ != scrolled.bottom || cursor_column_ > kColumns) {
    MoveTo(scrolled.bottom, 1, out);
  }
  // The count form is made only where it could be the shorter: it takes 4 bytes at least.
  const size_t repeated = codes_.scroll_up.size() * static_cast<size_t>(count);
  const std::string by = codes_.scroll_up_by && (repeated == 0 || repeated > 4) ? codes_.scroll_up_by(count) : "";
  if (repeated == 0 || (!by.empty() && by.size() < repeated)) {
    out += by;
  } else {
    for (int i = 0; i < count; ++i) out += codes_.scroll_up;
  }
  for (int row = scrolled.top; row <= scrolled.bottom - count; ++row) {
    shown_[row - 1] = shown_[row - 1 + count];
    painted_[row - 1] = painted_[row - 1 + count];
  }
  for (int row = scrolled.bottom - count + 1; row <= scrolled.bottom; ++row) {
    shown_[row - 1].fill(blank);
    painted_[row - 1].fill(~0u);
  }
  return true;
}

void ScreenPainter::ReleaseScrollRegion(int terminal_rows, std::string& out) {
  if (region_ == Region::kWhole || !codes_.scroll_region) return;
  out += codes_.scroll_region(1, terminal_rows);
  region_ = Region::kWhole;
  if (cursor_known_) {
    const int row = cursor_row_;
    const int column = std::min(cursor_column_, kColumns);
    cursor_known_ = false;
    MoveTo(row, column, out);
  }
}

// Columns outside from_column..to_column are as last painted. Only the stretch between
// the first and the last cell that differ from what was painted is walked, once: a run
// of blanks is measured at its first changed cell, and erased from there to the row's
// end when that is cheaper than writing its changed blanks (what stands after the run
// is then painted again).
[[gnu::hot]] void ScreenPainter::PaintRow(const Screen& screen, int row, int from_column, int to_column,
                             std::string& out) {
  const Cell* cells = &screen.At(row, 1);
  auto& shown = shown_[row - 1];
  auto& painted = painted_[row - 1];
  int first = from_column - 1;
  while (first < to_column && Raw(cells[first]) == painted[first]) ++first;
  if (first == to_column) return;
  int end = to_column;
  while (Raw(cells[end - 1]) == painted[end - 1]) --end;
  const bool can_erase = !codes_.erase_to_end.empty();
  int measured_to = 0;  // blank runs before this column are measured
  for (int column = first; column < end; ++column) {
    const uint32_t raw = Raw(cells[column]);
    if (raw == painted[column]) continue;
    painted[column] = raw;
    const Shown want = ShownOf(cells[column]);
    if (want == shown[column]) continue;
    if (can_erase && want.code == 32 && column >= measured_to) {
      int run_end = column + 1;
      while (run_end < kColumns && (Raw(cells[run_end]) == raw || ShownOf(cells[run_end]) == want)) ++run_end;
      measured_to = run_end;
      // The erase costs its code; before a cell that stands after the run, an address
      // and the cells there that are not blank, written again. What it saves is the
      // run's cells that show otherwise now; both are counted only as far as needed.
      int cost = static_cast<int>(codes_.erase_to_end.size());
      if (run_end < kColumns) cost += address_size_;
      const int most = run_end - column;  // the saving can be no more
      for (int j = run_end; j < kColumns && cost < most; ++j) cost += cells[j].code != 32 && cells[j].code != 0;
      const uint32_t want_bits = Bits(want);
      int changed = 1;
      for (int j = column + 1; j < run_end && changed <= cost; ++j) changed += Bits(shown[j]) != want_bits;
      if (changed > cost) {
        MoveTo(row, column + 1, out);
        UsePen(want, out);
        out += codes_.erase_to_end;
        std::fill(shown.begin() + column, shown.end(), want);
        std::memcpy(&painted[column], cells + column, sizeof(Cell) * static_cast<size_t>(run_end - column));
        std::fill(painted.begin() + run_end, painted.end(), ~0u);  // after the run: painted again
        end = kColumns;
        column = run_end - 1;
        continue;
      }
    }
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column + 1 && column + 1 < kColumns &&
        PenDraws(want)) [[likely]] {
      // The cursor is on the cell and the pen draws it as it is: the glyph alone.
      out += codes_.glyph[want.code];
      ++cursor_column_;
    } else {
      MoveTo(row, column + 1, out);
      UsePen(want, out);
      PutGlyph(want, row, column + 1, out);
    }
    shown[column] = want;
  }
}

[[gnu::hot]] void ScreenPainter::MoveTo(int row, int column, std::string& out) {
  // Addressing strings are made when first needed, so one is looked up only to be
  // used; the shorter forms are weighed against the size an address takes.
  if (cursor_known_ && cursor_row_ == row) {
    if (cursor_column_ == column) return;
    if (column > cursor_column_ && column - cursor_column_ <= 4) {
      // Writing the few cells in between again, as they are, can be cheaper than
      // addressing the cursor.
      std::string between;
      bool fits = true;
      for (int j = cursor_column_; j < column && fits; ++j) {
        const Shown& cell = shown_[row - 1][j - 1];
        fits = cell.code != 0 && PenDraws(cell);
        if (fits) between += codes_.glyph[cell.code];
      }
      if (fits && static_cast<int>(between.size()) < address_size_) {
        out += between;
        cursor_column_ = column;
        return;
      }
    }
    // From the last column, where a wrap may be waiting, a step left is not the same
    // on every terminal: it is addressed.
    if (column == cursor_column_ - 1 && cursor_column_ <= kColumns && !codes_.left_one.empty()) {
      out += codes_.left_one;
      cursor_column_ = column;
      return;
    }
    if (column == 1 && !codes_.to_first_column.empty()) {
      out += codes_.to_first_column;
      cursor_column_ = 1;
      return;
    }
    if (codes_.column_code) {
      out += codes_.ToColumn(column);  // shorter than an address, and made once a column
      cursor_column_ = column;
      return;
    }
  } else if (cursor_known_ && row == cursor_row_ + 1 && column == 1 && LineFeedMoves(cursor_row_) &&
             !codes_.to_first_column.empty() && !codes_.down_one.empty() &&
             static_cast<int>(codes_.to_first_column.size() + codes_.down_one.size()) < address_size_) {
    out += codes_.to_first_column;
    out += codes_.down_one;
    cursor_row_ = row;
    cursor_column_ = 1;
    return;
  }
  out += codes_.MoveTo(row, column);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

// Whether the pen as it stands draws `cell` as it is: for a blank, only the
// background counts.
[[gnu::hot]] bool ScreenPainter::PenDraws(const Shown& cell) const {
  if (pen_.line_set != codes_.in_line_set[cell.code]) return false;
  if (pen_.background != cell.background) return false;
  if (cell.code == 32) return true;
  return pen_.foreground == cell.foreground &&
         pen_.blink == (cell.blink && !codes_.blink_on.empty()) &&
         pen_.bold == (codes_.bright_is_bold && cell.foreground >= 8);
}

[[gnu::hot]] void ScreenPainter::UsePen(const Shown& cell, std::string& out) {
  const bool blank = cell.code == 32;
  const bool bold = blank ? pen_.bold : codes_.bright_is_bold && cell.foreground >= 8;
  const bool blink = blank ? pen_.blink : cell.blink && !codes_.blink_on.empty();
  if ((pen_.bold && !bold) || (pen_.blink && !blink)) {
    out += codes_.plain;
    pen_ = Pen{};
  }
  if (bold && !pen_.bold) {
    out += codes_.bold_on;
    pen_.bold = true;
  }
  if (blink && !pen_.blink) {
    out += codes_.blink_on;
    pen_.blink = true;
  }
  if (!blank && pen_.foreground != cell.foreground) {
    out += codes_.foreground[cell.foreground];
    pen_.foreground = cell.foreground;
  }
  if (pen_.background != cell.background) {
    out += codes_.background[cell.background];
    pen_.background = cell.background;
  }
}

[[gnu::hot]] void ScreenPainter::PutGlyph(const Shown& cell, int row, int column, std::string& out) {
  const bool line_set = codes_.in_line_set[cell.code];
  if (line_set != pen_.line_set) [[unlikely]] {
    out += line_set ? codes_.line_set_on : codes_.line_set_off;
    pen_.line_set = line_set;
  }
  const bool guard = codes_.wraps_at_once && column == kColumns;
  if (guard && codes_.wrap_off.empty() && row == kRows) [[unlikely]] {
    return;  // the bottom right corner would scroll this terminal: left as it is
  }
  if (guard) out += codes_.wrap_off;
  out += codes_.glyph[cell.code];
  if (guard) out += codes_.wrap_on;
  // After the last column a terminal that wraps at once has moved on; the others show
  // the cursor there, a wrap perhaps waiting (kPendingWrap), from where only a carriage
  // return, or an address, moves it the same way on every terminal.
  if (column == kColumns) {
    if (codes_.wraps_at_once) {
      cursor_known_ = false;
    } else {
      cursor_column_ = kPendingWrap;
    }
  } else {
    cursor_column_ = column + 1;
  }
}

[[gnu::hot]] void ScreenPainter::PlaceCursor(const Screen& screen, std::string& out) {
  // In the pending-wrap state (column 81) the cursor shows in column 80, where the
  // terminal's cursor already shows after a glyph there.
  const int column = std::min(screen.Column(), kColumns);
  const bool shown_there = cursor_known_ && cursor_row_ == screen.Row() &&
                           cursor_column_ == kPendingWrap && column == kColumns;
  if (!shown_there) MoveTo(screen.Row(), column, out);
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible_ != visible) {
    out += visible ? codes_.show : codes_.hide;
    visible_ = visible;
    shape_ = -1;  // showing the cursor may reset its style
  }
  if (visible && !codes_.block_shape.empty()) {
    // A band of one or two scan lines is a line under the cell; more is a block.
    const int shape = screen.ShapeLast() - screen.ShapeFirst() >= 2 ? 0 : 1;
    if (shape_ != shape) {
      out += shape == 0 ? codes_.block_shape : codes_.underline_shape;
      shape_ = shape;
      shape_sent_ = true;
    }
  }
}

// ---------------------------------------------------------------------------------
// TtyTerminal

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string& error) {
  return Open(TtyOptions{}, error);
}

std::unique_ptr<TtyTerminal> TtyTerminal::Open(const TtyOptions& options, std::string& error) {
  if (!isatty(options.in_fd) || !isatty(options.out_fd)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  std::string term = options.term;
  if (term.empty()) {
    const char* from_environment = std::getenv("TERM");
    term = from_environment ? from_environment : "";
  }
  if (term.empty()) {
    error = "TERM is not set, so the terminal type is not known";
    return nullptr;
  }
  TerminalProfile profile;
  if (!ReadTerminalProfile(term, options.locale_name, profile, error)) return nullptr;
  termios saved{};
  if (tcgetattr(options.in_fd, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(options, std::move(profile), saved));
  if (!terminal->signals_->Ok()) {
    error = std::string("cannot watch for signals: ") + strerror(errno);
    terminal->restored_ = true;  // nothing was changed yet
    return nullptr;
  }
  terminal->Start();
  return terminal;
}

TtyTerminal::TtyTerminal(const TtyOptions& options, TerminalProfile profile, const termios& saved)
    : in_fd_(options.in_fd),
      out_fd_(options.out_fd),
      saved_(saved),
      profile_(std::move(profile)),
      painter_(profile_.codes),
      decoder_(profile_.eight_bit_input ? KeyDecoder(profile_.high_bytes) : KeyDecoder()),
      signals_(std::make_unique<SignalWatch>()) {
  decoder_.LineFeedIsEnter(profile_.line_feed_is_enter);
}

TtyTerminal::~TtyTerminal() {
  try {
    Restore();
  } catch (...) {
  }
}

int64_t TtyTerminal::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void TtyTerminal::Start() {
  EnterRawMode();
  out_.clear();
  EnterModes(out_);
  // The questions. The device attributes question comes last: every terminal answers
  // it, and in order, so its answer means no other answer is still coming.
  if (!profile_.codes.block_shape.empty()) out_ += "\x1bP$q q\x1b\\";
  if (profile_.ask_palette) out_ += "\x1b]4;255;?\x1b\\";
  out_ += "\x1b[?u";
  out_ += "\x1b[c";
  awaiting_answers_ = true;
  asked_at_ = NowMs();
  if (!Write(out_)) dead_ = true;
  UpdateSize();
}

void TtyTerminal::EnterRawMode() {
  termios raw = saved_;
  raw.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_iflag |= IGNBRK;  // a break gives no key, as Ctrl-Break gives none
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &raw);
}

void TtyTerminal::EnterModes(std::string& out) const {
  // A line-drawing set reached by shifting out (SO) is whatever set G1 holds, and
  // tmux and screen start G1 as ASCII: it is made the line-drawing set first, as
  // these terminals' entries ask (enacs).
  if (profile_.codes.line_set_on == "\x0e") out += "\x1b)0";
  out += profile_.keypad_on;
  if (profile_.meta_escape) out += "\x1b[?1036h";
  out += profile_.cursor_colour_on;
  if (kitty_base_on_) out += kKittyBasePush;
  if (kitty_on_) out += kKittyPush;
}

// What hands the terminal back: keyboard protocol, attributes, the user's cursor,
// keypad and Alt modes. At the end the cursor stays where the program left it; for a
// stop it goes to the row below, where the shell reports the stopped job.
void TtyTerminal::LeaveModes(bool stopping, std::string& out) {
  painter_.ReleaseScrollRegion(rows_, out);
  if (kitty_on_) out += kKittyPop;
  if (kitty_base_on_) out += kKittyPop;
  out += profile_.cursor_colour_off;
  out += profile_.codes.plain;
  out += profile_.codes.show;
  // Showing the cursor may also have changed its blinking (xterm's cnorm does), so the
  // user's own style goes back whenever the terminal told it; without an answer the
  // default style comes back only if the program changed the shape.
  if (saved_shape_ >= 0 && !profile_.codes.block_shape.empty()) {
    out += "\x1b[" + std::to_string(saved_shape_) + " q";
  } else if (painter_.ShapeSent()) {
    out += profile_.shape_reset;
  }
  out += profile_.keypad_off;
  if (profile_.meta_escape) out += "\x1b[?1036l";
  if (stopping && presented_) {
    if (!too_small_) out += profile_.codes.MoveTo(last_cursor_row_, 1);
    out += "\r\n";
  }
}

[[gnu::hot]] bool TtyTerminal::Write(const std::string& bytes) {
  if (dead_) return false;
  if (!WriteAll(out_fd_, bytes)) dead_ = true;
  return !dead_;
}

[[gnu::hot]] void TtyTerminal::Present(Screen& screen) {
  if (dead_) throw TerminalGone{};
  last_screen_ = &screen;
  presented_ = true;
  last_cursor_row_ = screen.Row();
  if (too_small_) [[unlikely]] {
    if (!notice_shown_) Redraw();
    screen.Clean();
    return;
  }
  out_.clear();
  painter_.Paint(screen, out_);
  screen.Clean();
  if (!out_.empty() && !Write(out_)) throw TerminalGone{};
}

void TtyTerminal::Bell() {
  if (!Write(profile_.bell_code)) throw TerminalGone{};
}

void TtyTerminal::ReportLoneModifiers(bool on) {
  kitty_wanted_ = on;
  if (on && kitty_ == Kitty::kYes && !kitty_on_) {
    kitty_on_ = true;
    Write(kKittyPush);
  } else if (!on && kitty_on_) {
    kitty_on_ = false;
    Write(kKittyPop);
  }
}

[[gnu::hot]] void TtyTerminal::Wait(int64_t timeout_ms, KeySink& sink) {
  if (dead_) throw TerminalGone{};
  // The clock is read only where a deadline is in play: waiting for the next key with
  // nothing half decoded, or only looking whether input waits, needs no time.
  const bool timed = timeout_ms > 0;
  const int64_t start = timed ? NowMs() : 0;
  bool polled = false;
  bool signalled = false;
  for (;;) {
    if (signalled) [[unlikely]] {
      signalled = false;
      HandleSignals();
    }
    const int64_t now = timed || decoder_.Pending() ? NowMs() : start;
    if (decoder_.Pending() && now >= pause_deadline_) decoder_.Timeout();
    HandleReplies();
    if (Deliver(sink)) return;
    if (polled && timeout_ms >= 0 && now - start >= timeout_ms) return;

    int64_t left = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - now);
    if (decoder_.Pending()) {
      const int64_t pause = std::max<int64_t>(0, pause_deadline_ - now);
      left = left < 0 ? pause : std::min(left, pause);
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {signals_->Fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    polled = true;
    if (ready < 0) [[unlikely]] {
      if (errno == EINTR || errno == EAGAIN) continue;  // the pipe says which signal
      dead_ = true;
      throw TerminalGone{};
    }
    // The pipe stays readable until the signals are taken, so none is missed.
    signalled = fds[1].revents & POLLIN;
    if (fds[0].revents & POLLIN) {
      ReadInput();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      dead_ = true;
      throw TerminalGone{};
    }
  }
}

[[gnu::hot]] void TtyTerminal::ReadInput() {
  const ssize_t got = read(in_fd_, input_.data(), input_.size());
  if (got > 0) {
    for (ssize_t i = 0; i < got; ++i) decoder_.Add(input_[i]);
    if (decoder_.Pending()) pause_deadline_ = NowMs() + KeyDecoder::kTimeoutMs;
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  dead_ = true;  // end of file or an error: the terminal has gone
  throw TerminalGone{};
}

[[gnu::hot]] bool TtyTerminal::Deliver(KeySink& sink) {
  if (!decoder_.HasKeys()) return false;
  decoder_.DrainKeys([&sink](const std::string& key) { sink.KeyWentDown(key); });
  if (decoder_.TakeRefused() > 0) [[unlikely]] sink.CharacterRefused();
  return true;
}

[[gnu::hot]] void TtyTerminal::HandleReplies() {
  if (decoder_.HasReplies()) [[unlikely]] {
    for (const std::string& reply : decoder_.TakeReplies()) {
      if (StartsWith(reply, "\x1b[?") && reply.back() == 'c') {
        awaiting_answers_ = false;  // device attributes: the last answer
        if (kitty_ == Kitty::kUnknown) kitty_ = Kitty::kNo;
      } else if (StartsWith(reply, "\x1b[?") && reply.back() == 'u') {
        kitty_ = Kitty::kYes;
      } else if (StartsWith(reply, "\x1b]4;255;") && profile_.ask_palette && !wide_colours_) {
        // Palette colour 255 exists: the terminal draws 256 colours.
        wide_colours_ = true;
        painter_.UseColours(profile_.wide_foreground, profile_.wide_background);
        if (presented_ && !restored_) Redraw();
      } else if (StartsWith(reply, "\x1bP") && reply.find("$r") != std::string::npos) {
        // "ESC P 1 $ r n SP q ESC \": the cursor style n in force at start.
        const size_t digits = reply.find("$r") + 2;
        const size_t end = reply.find(" q", digits);
        if (end != std::string::npos && end > digits && end - digits <= 2 &&
            reply.find_first_not_of("0123456789", digits) == end) {
          saved_shape_ = std::stoi(reply.substr(digits, end - digits));
        }
      }
    }
  }
  if (awaiting_answers_ && NowMs() - asked_at_ > kAnswerWaitMs) [[unlikely]] {
    awaiting_answers_ = false;  // no answer: taken as no keyboard protocol
    if (kitty_ == Kitty::kUnknown) kitty_ = Kitty::kNo;
  }
  if (kitty_ == Kitty::kYes && !kitty_base_on_ && !restored_) [[unlikely]] {
    kitty_base_on_ = true;
    decoder_.KittyProtocol(true);
    Write(kKittyBasePush);
  }
  if (kitty_wanted_ && kitty_ == Kitty::kYes && !kitty_on_) [[unlikely]] {
    kitty_on_ = true;
    Write(kKittyPush);
  }
}

void TtyTerminal::HandleSignals() {
  SignalWatch::Arrived arrived = signals_->Take();
  if (!arrived.Any()) return;
  if (arrived.terminate) throw TerminalGone{};
  if (arrived.stop) {
    Suspend();
    const SignalWatch::Arrived after = signals_->Take();  // SIGCONT, perhaps a resize
    if (after.terminate) throw TerminalGone{};
  }
  if (arrived.stop || arrived.resume) Resume();
  UpdateSize();
  Redraw();
}

// A stop sent from outside: the terminal goes back to the shell as at exit, the
// program stops, and the code after raise() runs once it is continued.
void TtyTerminal::Suspend() {
  out_.clear();
  LeaveModes(true, out_);
  Write(out_);
  tcsetattr(in_fd_, TCSANOW, &saved_);
  raise(SIGSTOP);
}

void TtyTerminal::Resume() {
  EnterRawMode();
  out_.clear();
  EnterModes(out_);
  Write(out_);
  painter_.Invalidate();
}

void TtyTerminal::UpdateSize() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else if (profile_.entry_rows > 0 && profile_.entry_columns > 0) {
    rows_ = profile_.entry_rows;
    columns_ = profile_.entry_columns;
  }
  too_small_ = rows_ < kRows || columns_ < kColumns;
}

// Draws everything again: the last presented screen, or while the terminal is too
// small a one-line notice in its place.
void TtyTerminal::Redraw() {
  out_.clear();
  painter_.Invalidate();
  if (too_small_) {
    std::string notice = "Please make the terminal at least 80 x 25 (it is " +
                         std::to_string(columns_) + " x " + std::to_string(rows_) + ").";
    if (static_cast<int>(notice.size()) > columns_) notice.resize(static_cast<size_t>(columns_));
    out_ += profile_.codes.plain;
    out_ += profile_.codes.clear_all;
    out_ += notice;
    notice_shown_ = true;
  } else {
    notice_shown_ = false;
    if (last_screen_ == nullptr) return;  // the first Present draws everything
    painter_.Paint(*last_screen_, out_);
    last_screen_->Clean();
  }
  Write(out_);
}

void TtyTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  kitty_wanted_ = false;
  if (!dead_) {
    // Answers still on their way would land in the shell's input: wait for them.
    while (awaiting_answers_ && !dead_) {
      const int64_t left = asked_at_ + kAnswerWaitMs - NowMs();
      if (left <= 0) break;
      pollfd in{in_fd_, POLLIN, 0};
      if (poll(&in, 1, static_cast<int>(left)) <= 0 || !(in.revents & POLLIN)) break;
      unsigned char bytes[512];
      const ssize_t got = read(in_fd_, bytes, sizeof bytes);
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) decoder_.Add(bytes[i]);
      decoder_.TakeKeys();
      HandleReplies();
    }
    out_.clear();
    LeaveModes(false, out_);
    // The notice of a window too small leaves the cursor at its end: the shell's
    // prompt goes on a line of its own.
    if (notice_shown_) out_ += "\r\n";
    kitty_on_ = false;
    kitty_base_on_ = false;
    Write(out_);
  }
  tcsetattr(in_fd_, TCSANOW, &saved_);
  signals_.reset();
}

}  // namespace qy
