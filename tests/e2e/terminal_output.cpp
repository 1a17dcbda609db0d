#include "e2e/terminal_output.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "console/cp437.h"

namespace qy::e2e {

namespace {

// The xterm palette entries the diary sends for DOS colours 0-15 on 256-colour terminals.
constexpr int kXtermForDos[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                  240, 63, 83, 87, 203, 207, 227, 231};

// The VGA colours, for a terminal sent RGB.
constexpr uint8_t kVga[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// ANSI colours number red as bit 0, DOS colours blue: the two bits change places.
int DosFromAnsi(int index) {
  return (index & 8) | (index & 2) | ((index & 1) << 2) | ((index & 4) >> 2);
}

// A colour libvterm shows, as the DOS colour 0-15 that is sent as it: kDefaultColour
// for the terminal's own, kUnknownColour for a palette entry no DOS colour is sent as;
// an RGB colour is the nearest VGA colour.
int DosColour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const int index = colour.indexed.idx;
    if (index < 16) return DosFromAnsi(index);
    for (int dos = 0; dos < 16; ++dos) {
      if (kXtermForDos[dos] == index) return dos;
    }
    return kUnknownColour;
  }
  int best = 0;
  int best_distance = 1 << 30;
  for (int dos = 0; dos < 16; ++dos) {
    const int dr = colour.rgb.red - kVga[dos][0];
    const int dg = colour.rgb.green - kVga[dos][1];
    const int db = colour.rgb.blue - kVga[dos][2];
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best = dos;
      best_distance = distance;
    }
  }
  return best;
}

// One control sequence or printable run in terminal output.
struct Piece {
  enum class Kind { kText, kControl, kCsi, kEscape, kString } kind;
  std::string_view bytes;   // the whole piece
  char leader = 0;          // CSI: a private marker such as '?', or 0
  std::string params = {};  // CSI: the parameter bytes after the marker
  std::string intermediates = {};
  char final = 0;  // CSI and escape: the final byte
};

// Splits terminal output into text, control bytes and escape sequences (CSI, two-byte
// escapes, and the string sequences DCS, OSC, APC, PM and SOS up to ST or BEL).
std::vector<Piece> SplitOutput(std::string_view out) {
  std::vector<Piece> pieces;
  size_t i = 0;
  while (i < out.size()) {
    const size_t start = i;
    const unsigned char c = out[i];
    if (c != 0x1b) {
      if (c < 0x20 || c == 0x7f) {
        pieces.push_back({Piece::Kind::kControl, out.substr(i, 1)});
        ++i;
        continue;
      }
      while (i < out.size() && static_cast<unsigned char>(out[i]) >= 0x20 && out[i] != 0x7f) ++i;
      pieces.push_back({Piece::Kind::kText, out.substr(start, i - start)});
      continue;
    }
    ++i;
    if (i >= out.size()) {
      pieces.push_back({Piece::Kind::kEscape, out.substr(start)});
      break;
    }
    const char kind = out[i++];
    if (kind == '[') {
      Piece piece{Piece::Kind::kCsi, {}};
      if (i < out.size() && out[i] >= 0x3c && out[i] <= 0x3f) piece.leader = out[i++];
      while (i < out.size() && out[i] >= 0x30 && out[i] <= 0x3f) piece.params += out[i++];
      while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x2f) piece.intermediates += out[i++];
      if (i < out.size()) piece.final = out[i++];
      piece.bytes = out.substr(start, i - start);
      pieces.push_back(piece);
    } else if (kind == 'P' || kind == ']' || kind == '_' || kind == '^' || kind == 'X') {
      while (i < out.size()) {
        if (out[i] == '\a') {
          ++i;
          break;
        }
        if (out[i] == 0x1b && i + 1 < out.size() && out[i + 1] == '\\') {
          i += 2;
          break;
        }
        ++i;
      }
      pieces.push_back({Piece::Kind::kString, out.substr(start, i - start)});
    } else {
      Piece piece{Piece::Kind::kEscape, {}};
      std::string intermediates;
      char final = kind;
      while (final >= 0x20 && final <= 0x2f && i < out.size()) {
        intermediates += final;
        final = out[i++];
      }
      piece.intermediates = intermediates;
      piece.final = final;
      piece.bytes = out.substr(start, i - start);
      pieces.push_back(piece);
    }
  }
  return pieces;
}

std::vector<int> Numbers(const std::string& params) {
  std::vector<int> numbers;
  std::stringstream in(params);
  std::string part;
  while (std::getline(in, part, ';')) numbers.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
  return numbers;
}

}  // namespace

std::string VisibleText(std::string_view bytes) {
  std::string text;
  for (const Piece& piece : SplitOutput(bytes)) {
    if (piece.kind == Piece::Kind::kText) text += piece.bytes;
  }
  return text;
}

size_t IncompleteUtf8Tail(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                          : byte >= 0xE0 && byte <= 0xEF ? 3
                          : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                         : 1;
    return back < length ? back : 0;
  }
  return 0;
}

LeftModes ModesLeftBy(std::string_view raw) {
  LeftModes left;
  auto& [modes, keypad_application, scroll_region, cursor_colour_set, keyboard_levels] = left;
  // Whether the cursor colour (OSC 12) and the default foreground (OSC 10) were last
  // set to the working colour; a question ("?") sets nothing, and any other colour is
  // the terminal's own given back, as is the reset (OSC 112, OSC 110).
  std::map<std::string, bool> working_colour;
  // The last state each DEC private mode was put in, and the keypad mode.
  for (const Piece& piece : SplitOutput(raw)) {
    if (piece.kind == Piece::Kind::kString &&
        (piece.bytes.starts_with("\x1b]12;") || piece.bytes.starts_with("\x1b]10;"))) {
      const std::string which(piece.bytes.substr(2, 2));
      const std::string colour(piece.bytes.substr(5, piece.bytes.find_first_of("\a\x1b", 5) - 5));
      if (colour != "?") working_colour[which] = colour == "rgb:ff/5f/5f";
    } else if (piece.kind == Piece::Kind::kString &&
               (piece.bytes.starts_with("\x1b]112") || piece.bytes.starts_with("\x1b]110"))) {
      working_colour[std::string(piece.bytes.substr(3, 2))] = false;
    } else if (piece.kind == Piece::Kind::kCsi && piece.final == 'u' &&
               piece.intermediates.empty() && (piece.leader == '>' || piece.leader == '<')) {
      keyboard_levels += piece.leader == '>' ? 1 : -std::max(1, std::atoi(piece.params.c_str()));
    } else if (piece.kind == Piece::Kind::kCsi && piece.leader == '?' &&
               piece.intermediates.empty() && (piece.final == 'h' || piece.final == 'l')) {
      for (int mode : Numbers(piece.params)) modes[mode] = piece.final == 'h';
    } else if (piece.kind == Piece::Kind::kCsi && piece.leader == 0 &&
               piece.intermediates.empty() && piece.final == 'r') {
      scroll_region = piece.params;
    } else if (piece.kind == Piece::Kind::kEscape && piece.intermediates.empty() &&
               (piece.final == '=' || piece.final == '>')) {
      keypad_application = piece.final == '=';
    }
  }
  for (const auto& [which, set] : working_colour) cursor_colour_set = cursor_colour_set || set;
  return left;
}

Cell EmulatedCell(VTermScreen* screen, int row, int col) {
  Cell cell;
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &raw);
  if (raw.chars[0] == 0) {
    cell.glyph.assign(1, ' ');  // assign: GCC 12 warns falsely on = " " here
  } else if (raw.chars[0] != static_cast<uint32_t>(-1)) {  // -1: the right half of a wide glyph
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
      AppendUtf8(cell.glyph, raw.chars[i]);
  }
  cell.fg = DosColour(raw.fg, true);
  cell.bg = DosColour(raw.bg, false);
  // On an 8-colour terminal the bright colours are sent as bold.
  if (raw.attrs.bold && VTERM_COLOR_IS_INDEXED(&raw.fg) && raw.fg.indexed.idx < 8) cell.fg += 8;
  if (raw.attrs.reverse) std::swap(cell.fg, cell.bg);
  cell.bold = raw.attrs.bold;
  cell.blink = raw.attrs.blink;
  return cell;
}

}  // namespace qy::e2e
