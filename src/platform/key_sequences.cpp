// The key decoder's reading of complete escape sequences (CSI, SS3, the rxvt and st
// forms, the kitty keyboard protocol): each becomes the PC code of its key, a reply, or
// nothing. The byte machine that collects them is in key_decoder.cpp.
#include "platform/key_decoder.h"

#include <utility>
#include <vector>

#include "console/keys.h"
#include "platform/pc_key_codes.h"

namespace qy {

using namespace pc;

namespace {

using keys::Byte;
using keys::Ext;

// The parameters of a sequence: fields split by ';', sub-fields by ':'; -1 where empty.
class Parameters {
 public:
  explicit Parameters(std::string_view body) {
    fields_.emplace_back(1, -1);
    for (char c : body) {
      if (c == ';') {
        fields_.emplace_back(1, -1);
      } else if (c == ':') {
        fields_.back().push_back(-1);
      } else if (c >= '0' && c <= '9') {
        int& value = fields_.back().back();
        value = value < 0 ? c - '0' : value < 10'000'000 ? value * 10 + (c - '0') : value;
      }
    }
  }
  int Get(size_t field, size_t sub, int fallback) const {
    if (field >= fields_.size() || sub >= fields_[field].size()) return fallback;
    const int value = fields_[field][sub];
    return value < 0 ? fallback : value;
  }
  size_t Count() const { return fields_.size(); }
  std::vector<int> Field(size_t field) const {
    return field < fields_.size() ? fields_[field] : std::vector<int>();
  }

 private:
  std::vector<std::vector<int>> fields_;
};

}  // namespace

// The keys that CSI and SS3 sequences share, named by their final letter: the cursor
// keys, Home, End, the keypad's centre and F1 to F4. False for any other letter.
bool KeyDecoder::EmitLetterKey(char final_byte, int modifiers) {
  switch (final_byte) {
    case 'A':
      Emit(EditingKey(kUp, modifiers));
      return true;
    case 'B':
      Emit(EditingKey(kDown, modifiers));
      return true;
    case 'C':
      Emit(EditingKey(kRight, modifiers));
      return true;
    case 'D':
      Emit(EditingKey(kLeft, modifiers));
      return true;
    case 'H':
      Emit(EditingKey(kHome, modifiers));
      return true;
    case 'F':
      Emit(EditingKey(kEnd, modifiers));
      return true;
    case 'E':
      Emit(EditingKey(kBegin, modifiers));
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      Emit(FunctionKey(final_byte - 'P' + 1, modifiers));
      return true;
    default:
      return false;
  }
}

void KeyDecoder::DispatchCsi() {
  const char final_byte = sequence_.back();
  const std::string_view body = std::string_view(sequence_).substr(2, sequence_.size() - 3);
  // Private sequences ("CSI ? ... c", "CSI ? flags u", "CSI > ... c") are replies, as
  // is anything with intermediate bytes.
  if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
    if (body[0] == '?' && final_byte == 'c') {
      Reply(TerminalReply::Kind::kDeviceAttributes, 0);
    } else if (body[0] == '?' && final_byte == 'u') {
      Reply(TerminalReply::Kind::kKeyboardFlags, Parameters(body.substr(1)).Get(0, 0, 0));
    }
    Swallow();
    return;
  }
  for (char c : body) {
    if (c >= 0x20 && c <= 0x2f) {
      Swallow();
      return;
    }
  }
  const Parameters p(body);
  if (p.Get(1, 1, 1) == 3) return;  // a key going up (kitty's event type 3)
  const int modifiers = WithPrefix(p.Get(1, 0, 1));
  // The rxvt family: "CSI number ^" with Ctrl, "$" with Shift, "@" with both, and
  // Shift with a cursor key as "CSI a" to "CSI d".
  if ((final_byte == '^' || final_byte == '$' || final_byte == '@') && p.Count() == 1 &&
      p.Get(0, 0, -1) >= 0) {
    const int bits = final_byte == '^'   ? kCtrlBit
                     : final_byte == '$' ? kShiftBit
                                         : kCtrlBit | kShiftBit;
    DispatchTilde(p.Get(0, 0, -1), AddModifiers(modifiers, bits), -1);
    return;
  }
  if (body.empty() && final_byte >= 'a' && final_byte <= 'd') {
    static constexpr Editing kShifted[] = {kUp, kDown, kRight, kLeft};
    Emit(EditingKey(kShifted[final_byte - 'a'], AddModifiers(modifiers, kShiftBit)));
    return;
  }
  // st with the keypad in numeric mode: Insert "CSI 4 h", Delete "CSI P", with Shift
  // "CSI 4 l", "CSI 2 K" and End "CSI K", with Ctrl End "CSI J", Insert "CSI L" and
  // Delete "CSI M". (Terminals send these control functions only as keys.)
  if (p.Count() == 1) {
    const int number = p.Get(0, 0, -1);
    const int shift = AddModifiers(modifiers, kShiftBit);
    const int ctrl = AddModifiers(modifiers, kCtrlBit);
    const auto st_key = [&]() -> std::pair<Editing, int> {
      switch (final_byte) {
        case 'h':
          return {kIns, number == 4 ? modifiers : -1};
        case 'l':
          return {kIns, number == 4 ? shift : -1};
        case 'P':
          return {kDel, number < 0 && !kitty_ ? modifiers : -1};
        case 'K':
          return {number == 2 ? kDel : kEnd, number == 2 || number < 0 ? shift : -1};
        case 'J':
          return {kEnd, number < 0 ? ctrl : -1};
        case 'L':
          return {kIns, number < 0 ? ctrl : -1};
        case 'M':
          return {kDel, number < 0 ? ctrl : -1};
        default:
          return {kBegin, -1};
      }
    }();
    if (st_key.second > 0) {
      Emit(EditingKey(st_key.first, st_key.second));
      return;
    }
  }
  if (final_byte != 'R' && EmitLetterKey(final_byte, modifiers)) return;
  switch (final_byte) {
    case 'R':
      // xterm's F3 with modifiers is "CSI 1 ; m R"; every other "CSI r ; c R" is a
      // cursor position report.
      if (p.Count() == 2 && p.Get(0, 0, -1) == 1 && modifiers >= 2) {
        Emit(FunctionKey(3, modifiers));
      } else {
        Swallow();
      }
      return;
    case 'Z': {
      const Modifiers m = ModifiersOf(modifiers);
      Emit(m.alt || m.ctrl || m.other ? std::string() : Ext(keys::kShiftTab));  // Shift-Tab
      return;
    }
    case '~':
      DispatchTilde(p.Get(0, 0, -1), modifiers, p.Get(2, 0, -1));
      return;
    case 'u': {
      const int key = p.Get(0, 0, -1);
      if (key < 0) {
        Swallow();
        return;
      }
      DispatchKitty(key, p.Get(0, 1, -1), modifiers, p.Field(2));
      return;
    }
    default:
      Swallow();  // focus reports and the like
      return;
  }
}

void KeyDecoder::DispatchTilde(int number, int modifiers, int key_after) {
  switch (number) {
    case 1:
    case 7:
      Emit(EditingKey(kHome, modifiers));
      return;
    case 2:
      Emit(EditingKey(kIns, modifiers));
      return;
    case 3:
      Emit(EditingKey(kDel, modifiers));
      return;
    case 4:
    case 8:
      Emit(EditingKey(kEnd, modifiers));
      return;
    case 5:
      Emit(EditingKey(kPgUp, modifiers));
      return;
    case 6:
      Emit(EditingKey(kPgDn, modifiers));
      return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      Emit(FunctionKey(number - 10, modifiers));
      return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      Emit(FunctionKey(number - 11, modifiers));
      return;
    case 23:
    case 24:
      Emit(FunctionKey(number - 12, modifiers));
      return;
    case 25:
    case 26:
    case 28:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34: {
      // The rxvt family and the Linux console send Shift with F3 to F10 as the keys
      // after F12 (Shift with F1 and F2 as F11 and F12 themselves); the PC has no F13.
      static constexpr int kShifted[] = {3, 4, 0, 5, 6, 0, 7, 8, 9, 10};
      Emit(FunctionKey(kShifted[number - 25], AddModifiers(modifiers, kShiftBit)));
      return;
    }
    case 27:
      // xterm's modifyOtherKeys form "CSI 27 ; m ; key ~".
      if (key_after > 0) {
        DispatchKitty(key_after, -1, modifiers, {});
        return;
      }
      break;
    case 200:
    case 201:
      Swallow();  // the marks around pasted text; the text itself is typed keys
      return;
    default:
      break;
  }
  if (number >= 1 && number <= 34) {
    EmitNoCode();  // F13 and up, and other keys the PC does not have
  } else {
    Swallow();
  }
}

void KeyDecoder::DispatchSs3() {
  const char final_byte = sequence_.back();
  const Parameters p(std::string_view(sequence_).substr(2, sequence_.size() - 3));
  // "ESC O 1 ; m P" or "ESC O m P" in older terminals.
  const int modifiers = WithPrefix(p.Count() > 1 ? p.Get(1, 0, 1) : p.Get(0, 0, 1));
  if (EmitLetterKey(final_byte, modifiers)) return;
  // The rxvt family's Ctrl with a cursor key: "ESC O a" to "ESC O d".
  if (final_byte >= 'a' && final_byte <= 'd') {
    static constexpr Editing kWithCtrl[] = {kUp, kDown, kRight, kLeft};
    Emit(EditingKey(kWithCtrl[final_byte - 'a'], AddModifiers(modifiers, kCtrlBit)));
    return;
  }
  const bool alt = ModifiersOf(modifiers).alt;
  switch (final_byte) {
    case 'M':
      Emit(alt ? std::string() : "\r");  // the keypad's Enter
      return;
    default:
      break;
  }
  // The keypad in application mode: digits "ESC O p" to "ESC O y" and the operators.
  if (final_byte >= 'p' && final_byte <= 'y') {
    Emit(alt ? std::string() : std::string(1, static_cast<char>('0' + (final_byte - 'p'))));
    return;
  }
  static constexpr std::string_view kOperators = "j*k+l,m-n.o/X=";
  for (size_t i = 0; i < kOperators.size(); i += 2) {
    if (kOperators[i] == final_byte) {
      Emit(alt ? std::string() : std::string(1, kOperators[i + 1]));
      return;
    }
  }
  Swallow();
}

// A key in the kitty keyboard protocol: "CSI key[:shifted[:base]] ; modifiers[:event]
// ; text u". Each key gives the code its ordinary form would give.
void KeyDecoder::DispatchKitty(int key, int shifted, int modifiers, const std::vector<int>& text) {
  // Modifier keys (Shift, Ctrl, Alt, Super, Hyper, Meta, left and right, the level
  // shifts) and the lock keys pressed alone go down without a code.
  if ((key >= 57441 && key <= 57454) || (key >= 57358 && key <= 57360)) {
    EmitNoCode();
    return;
  }
  if (key >= 57399 && key <= 57416) {
    // Keypad digits and operators and the keypad's Enter.
    static constexpr std::string_view kKeypad = "0123456789./*-+\r=,";
    key = static_cast<unsigned char>(kKeypad[key - 57399]);
    shifted = -1;
  } else if (key >= 57417 && key <= 57427) {
    static constexpr Editing kKeypadEditing[] = {kLeft, kRight, kUp,  kDown, kPgUp, kPgDn,
                                                 kHome, kEnd,   kIns, kDel,  kBegin};
    Emit(EditingKey(kKeypadEditing[key - 57417], modifiers));
    return;
  } else if (key >= 0xE000 && key <= 0xF8FF) {
    EmitNoCode();  // F13 and up, media keys, Print Screen, Pause, Menu
    return;
  }
  const Modifiers m = ModifiersOf(modifiers);
  if (m.other) {
    EmitNoCode();
    return;
  }
  switch (key) {
    case 13:
      Emit(m.alt ? std::string() : Byte(keys::kEnter));
      return;
    case 9:
      Emit(m.alt ? std::string() : m.shift ? Ext(keys::kShiftTab) : Byte(keys::kTab));
      return;
    case 27:
      Emit(m.alt ? std::string() : Byte(keys::kEsc));
      return;
    case 8:
    case 127:
      Emit(m.alt ? std::string() : Byte(keys::kBackspace));
      return;
    default:
      break;
  }
  if (m.alt) {
    const int alt = AltCodeOf(static_cast<char32_t>(key));
    Emit(alt ? Ext(alt) : std::string());
    return;
  }
  if (m.ctrl) {
    Emit(CtrlCodeOf(static_cast<char32_t>(key)));
    return;
  }
  if (!text.empty() && text[0] > 0) {
    for (int glyph : text) {
      if (glyph >= 0x20) Character(static_cast<char32_t>(glyph), false);
    }
    return;
  }
  char32_t glyph = static_cast<char32_t>(key);
  if (m.shift) {
    if (shifted > 0) {
      glyph = static_cast<char32_t>(shifted);
    } else if (glyph >= 'a' && glyph <= 'z') {
      glyph -= 'a' - 'A';
    }
  }
  if (m.caps_lock && !m.shift && glyph >= 'a' && glyph <= 'z') glyph -= 'a' - 'A';
  Character(glyph, false);
}

}  // namespace qy
