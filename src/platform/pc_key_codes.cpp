/*
 * Turns a key and an xterm-style modifier parameter into the PC's code for it, or into an empty
 * string (0 from the Alt look-up) where the PC has none. The cursor, editing and function keys
 * decode the parameter themselves through ModifiersOf; the Alt and Ctrl look-ups take only the
 * key, so their caller must have tested the modifiers first.
 */
#include "platform/pc_key_codes.h"

#include "console/keys.h"

namespace qy::pc {

namespace {

using keys::Byte;
using keys::Ext;

struct EditingCodes {
  uint8_t plain;
  uint8_t ctrl;
};
// Indexed by Editing, so the rows must keep that enum's order; the last, for kBegin, has no code
// at all.
constexpr EditingCodes kEditingCodes[] = {
    {keys::kUp, 0},
    {keys::kDown, 0},
    {keys::kLeft, keys::kCtrlLeft},
    {keys::kRight, keys::kCtrlRight},
    {keys::kHome, keys::kCtrlHome},
    {keys::kEnd, keys::kCtrlEnd},
    {keys::kPgUp, keys::kCtrlPgUp},
    {keys::kPgDn, keys::kCtrlPgDn},
    {keys::kIns, 0},
    {keys::kDel, 0},
    {0, 0},
};

}  // namespace

std::string EditingKey(Editing key, int modifiers) {
  const Modifiers m = ModifiersOf(modifiers);
  if (m.alt || m.other) return {};
  const int code = m.ctrl ? kEditingCodes[key].ctrl : kEditingCodes[key].plain;
  return code ? Ext(static_cast<uint8_t>(code)) : std::string();
}

std::string FunctionKey(int number, int modifiers) {
  const Modifiers m = ModifiersOf(modifiers);
  if (m.other || number < 1 || number > 12) return {};
  using namespace keys;
  if (number <= 10) {
    return Ext(static_cast<uint8_t>((m.alt     ? kAltF1
                                     : m.ctrl  ? kCtrlF1
                                     : m.shift ? kShiftF1
                                               : kF1) +
                                    number - 1));
  }
  // F11 and F12 have their own bases, apart from F1 to F10: number 12 with parameter 5 (bits 4,
  // Ctrl) gives kCtrlF11 + 1.
  return Ext(static_cast<uint8_t>((m.alt     ? kAltF11
                                   : m.ctrl  ? kCtrlF11
                                   : m.shift ? kShiftF11
                                             : kF11) +
                                  number - 11));
}

int AltCodeOf(char32_t key) {
  if (key >= 'a' && key <= 'z') return keys::kAltLetters[key - 'a'];
  if (key >= 'A' && key <= 'Z') return keys::kAltLetters[key - 'A'];
  if (key >= '1' && key <= '9') return keys::kAlt1 + static_cast<int>(key - '1');
  // '0' comes before '1' in ASCII, so the range above cannot cover it.
  if (key == '0') return keys::kAlt0;
  if (key == '-') return keys::kAltMinus;
  if (key == '=') return keys::kAltEquals;
  return 0;
}

std::string CtrlCodeOf(char32_t key) {
  if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
    return Byte(keys::Ctrl(static_cast<char>(key)));
  }
  // Characters that a terminal folds into one control character with Ctrl share a code here.
  switch (key) {
    case ' ':
    case '2':
    case '@':
      return Ext(keys::kCtrl2);
    case '[':
      return Byte(keys::kEsc);
    case '\\':
      return Byte(keys::kCtrlBackslash);
    case ']':
      return Byte(keys::kCtrlBracket);
    case '6':
    case '^':
      return Byte(keys::kCtrl6);
    case '-':
    case '_':
      return Byte(keys::kCtrlMinus);
    default:
      return {};
  }
}

}  // namespace qy::pc
