#include "platform/terminal_profile.h"

#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "console/look.h"
#include "platform/glyph_tables.h"
#include "platform/locale_glyphs.h"

// terminfo. <term.h> defines every capability's long name as a macro (lines, bell,
// cursor_address, ...), so no name in this file may be one of those.
#include <curses.h>
#include <term.h>

namespace qy {

namespace {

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

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool StartsWithAny(const std::string& term, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes) {
    if (StartsWith(term, prefix)) return true;
  }
  return false;
}

// Terminal families that take the cursor-style control (DECSCUSR) without saying so
// in their entry (st's own type is "st" or "st-...").
bool TakesCursorStyle(const std::string& term) {
  return term == "st" ||
         StartsWithAny(term, {"xterm", "tmux", "vte", "foot", "alacritty", "wezterm", "kitty",
                              "rxvt", "st-", "mlterm", "konsole", "screen"});
}

// Those that take the cursor colour (OSC 12) and put their own back (OSC 112); screen
// and the Linux console would show it as text or misread it. st and rxvt take the
// colour but not the reset (rxvt shows the end of "ESC ] 112 ESC \\" as a backslash):
// they are handled below. konsole takes neither (it draws its cursor in the colour of
// the cell under it) and is sent no colour.
bool TakesCursorColour(const std::string& term) {
  return StartsWithAny(term, {"xterm", "tmux", "vte", "foot", "alacritty", "wezterm", "kitty"});
}

bool IsSt(const std::string& term) { return term == "st" || StartsWith(term, "st-"); }

// rxvt draws its cursor, unless told otherwise, in its default foreground, and
// answers no question about that colour; it tells its children which palette colour
// that is in COLORFGBG ("0;default;15": foreground 0, background 15). The cursor
// colour that gives the same look back, "OSC 12 ; n" (rxvt reads a number 0 to 15 as
// that palette colour); empty where COLORFGBG does not say.
std::string RxvtCursorColourBack() {
  const char* said = std::getenv("COLORFGBG");
  if (said == nullptr) return {};
  const std::string_view fields(said);
  const std::string_view foreground = fields.substr(0, fields.find(';'));
  if (foreground.empty() || foreground.size() > 2 ||
      foreground.find_first_not_of("0123456789") != std::string_view::npos)
    return {};
  const int number = std::stoi(std::string(foreground));
  if (number > 15) return {};
  return "\x1b]12;" + std::to_string(number) + "\a";
}

// Terminals whose type starts with "xterm" but that are not xterm: xterm's Alt mode
// means nothing to them (kitty reports it as an error).
bool IsXterm(const std::string& term) {
  return StartsWith(term, "xterm") && !StartsWithAny(term, {"xterm-kitty", "xterm-ghostty"});
}

// Those whose entry may claim 8 colours where the terminal draws 256, and that answer
// a palette question, so they are asked.
bool MayHave256Colours(const std::string& term) { return StartsWithAny(term, {"xterm", "mlterm"}); }

// Keypad transmit as the entry gives it, without the keypad's application mode (ESC =
// and ESC >): in that mode rxvt, st and mlterm send the keypad's digit codes for its
// arrows with Num Lock off. In numeric mode every terminal sends the arrow and editing
// keys there with Num Lock off and digits with it on; the cursor keys' own mode stays.
std::string WithoutKeypadMode(std::string text, const char* mode) {
  for (size_t at = text.find(mode); at != std::string::npos; at = text.find(mode))
    text.erase(at, 2);
  return text;
}

// DOS numbers its colours with blue as bit 0, curses with red as bit 0.
int CursesColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

// The xterm palette entries nearest the VGA colours, by DOS colour number, and their
// RGB values for terminals that take direct colour.
constexpr int kPalette[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                              240, 63, 83, 87, 203, 207, 227, 231};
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

// The cursor in the working colour (kWorkingColour, light red), so it shows on the
// program's black whatever the terminal's own colours (a cursor drawn in a
// black-on-white terminal's foreground would vanish on black cells): "rgb:rr/gg/bb".
std::string CursorColour() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string colour = "rgb:";
  for (int shift : {16, 8, 0}) {
    const long part = (kPaletteRgb[kWorkingColour] >> shift) & 0xff;
    if (shift != 16) colour += '/';
    colour += kDigits[part >> 4];
    colour += kDigits[part & 15];
  }
  return colour;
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
      codes.foreground[dos] =
          has_setaf ? CapWith("setaf", CursesColour(dos & 7)) : CapWith("setf", dos & 7);
    }
    for (int dos = 0; dos < 8; ++dos) {
      codes.background[dos] =
          has_setaf ? CapWith("setab", CursesColour(dos)) : CapWith("setb", dos);
    }
    codes.bright_is_bold = true;
  } else {
    codes.bright_is_bold = true;  // no colours: the bright ones at least stand out
  }
  if (codes.bold_on.empty()) codes.bright_is_bold = false;
}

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
  codes.address_format = address;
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
    codes.column_format = to_column;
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
  } else if (TakesCursorColour(term)) {
    // Every operating system control ends with BEL, which every terminal that takes
    // one knows as its end.
    profile.cursor_colour_on = "\x1b]12;" + CursorColour() + "\a";
    profile.cursor_colour_off = "\x1b]112\a";
  } else if (IsSt(term)) {
    // st takes the cursor colour but ignores the reset: its own colour is asked for,
    // and the cursor is coloured once the answer has come, so that it can be put back.
    profile.asked_colour = 12;
    profile.asked_colour_on = "\x1b]12;" + CursorColour() + "\a";
  } else if (StartsWith(term, "mlterm")) {
    // mlterm draws its underline cursor in the default foreground, whatever cursor
    // colour it is given, and its block cursor in the cell's colours turned round (on
    // a blank cell, the default foreground again): the default foreground is made the
    // working colour (the screens give every glyph its own), from the answer on, and
    // put back at the end.
    profile.asked_colour = 10;
    profile.asked_colour_on = "\x1b]10;" + CursorColour() + "\a";
  } else if (StartsWith(term, "rxvt")) {
    // Its own cursor would be black on the program's black in its default colours.
    // Where its colour cannot be put back, the cursor stays light red after the end:
    // still seen on any background.
    profile.cursor_colour_on = "\x1b]12;" + CursorColour() + "\a";
    profile.cursor_colour_off = RxvtCursorColourBack();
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
  profile.meta_escape = IsXterm(term) || StartsWith(term, "mlterm");
  // alacritty sends its keypad's Enter as a line feed, in either keypad mode; Ctrl-J,
  // which sends the same, is then Enter too.
  profile.line_feed_is_enter = StartsWith(term, "alacritty");
  profile.entry_rows = Number("lines");
  profile.entry_columns = Number("cols");

  locale_t locale = newlocale(LC_CTYPE_MASK, locale_name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }
  const bool utf8 = locale == static_cast<locale_t>(0) || LocaleIsUtf8(locale);
  profile.utf8 = utf8;
  BuildGlyphs(utf8, locale, RawCap("acsc"), codes);
  profile.eight_bit_input = ReadHighBytes(utf8, locale, profile.high_bytes);
  if (locale != static_cast<locale_t>(0)) freelocale(locale);

  del_curterm(cur_term);
  return true;
}

}  // namespace qy
