// The PC's key codes for the keys a terminal names: the cursor and editing keys, the
// function keys, and Alt and Ctrl with a key, each with the modifiers of xterm's and
// kitty's sequences. Part of the key decoder (platform/key_decoder.h), which turns the
// terminal's sequences into these codes.
#pragma once

#include <cstdint>
#include <string>

namespace qy::pc {

// The modifier parameter of xterm's and kitty's sequences: 1 plus a bit set of
// Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16, Meta 32, Caps Lock 64, Num Lock 128.
struct Modifiers {
  bool shift = false;
  bool alt = false;  // Meta counts as Alt
  bool ctrl = false;
  bool other = false;  // Super or Hyper: no PC key has them
  bool caps_lock = false;
};

// The modifier parameter with the modifiers in `bits` added.
inline int AddModifiers(int parameter, int bits) {
  return 1 + ((parameter > 1 ? parameter - 1 : 0) | bits);
}
inline constexpr int kShiftBit = 1;
inline constexpr int kAltBit = 2;
inline constexpr int kCtrlBit = 4;

inline Modifiers ModifiersOf(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  Modifiers m;
  m.shift = bits & 1;
  m.alt = bits & (2 | 32);
  m.ctrl = bits & 4;
  m.other = bits & (8 | 16);
  m.caps_lock = bits & 64;
  return m;
}

// The cursor and editing keys: their extended code, and the code with Ctrl (0: none).
// Shift leaves them as they are, as on the PC; with Alt they give no code.
enum Editing { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kBegin };
// The key's code with `modifiers` (a modifier parameter); empty: no code.
std::string EditingKey(Editing key, int modifiers);
// F1 to F12. Of several modifiers Alt counts first, then Ctrl, then Shift, as on the PC.
std::string FunctionKey(int number, int modifiers);
// Alt with a letter gives the letter key's scan code; Alt with the top row's digits,
// minus and equals 120 to 131. Other keys give no code with Alt: 0.
int AltCodeOf(char32_t key);
// Ctrl with a key, as the terminal would send it without the kitty protocol.
std::string CtrlCodeOf(char32_t key);

}  // namespace qy::pc
