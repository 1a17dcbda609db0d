// The second half of KeyDecoder (platform/key_decoder.h): its reading of complete escape
// sequences (CSI, SS3, the rxvt and st forms, the kitty keyboard protocol), each of which
// becomes the PC code of its key, a reply, or nothing. The parameters of a sequence are
// looked up in the tables below; the byte machine that collects the sequences is the
// first half, in key_decoder.cpp.
#include "platform/key_decoder.h"

#include <array>
#include <cstdint>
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

// The keys that CSI and SS3 sequences share, by their final letter: the cursor keys,
// Home, End and the keypad's centre (F1 to F4 are P to S).
struct LetterKey {
  char final_byte;
  Editing key;
};
constexpr LetterKey kLetterKeys[] = {{'A', kUp},   {'B', kDown}, {'C', kRight}, {'D', kLeft},
                                     {'H', kHome}, {'F', kEnd},  {'E', kBegin}};

// st with the keypad in numeric mode: Insert "CSI 4 h", Delete "CSI P", with Shift
// "CSI 4 l", "CSI 2 K" and End "CSI K", with Ctrl End "CSI J", Insert "CSI L" and
// Delete "CSI M". (Terminals send these control functions only as keys.) `number` -1:
// the sequence has none; `added`: the modifier the form itself stands for.
struct StKey {
  char final_byte;
  int number;
  Editing key;
  int added;
  bool not_with_kitty;  // under the kitty protocol "CSI P" is F1
};
constexpr StKey kStKeys[] = {
    {'h', 4, kIns, 0, false},          {'l', 4, kIns, kShiftBit, false},
    {'P', -1, kDel, 0, true},          {'K', 2, kDel, kShiftBit, false},
    {'K', -1, kEnd, kShiftBit, false}, {'J', -1, kEnd, kCtrlBit, false},
    {'L', -1, kIns, kCtrlBit, false},  {'M', -1, kDel, kCtrlBit, false},
};

// The rxvt family's "CSI number ^" with Ctrl, "$" with Shift and "@" with both: the
// modifiers each final byte adds to "CSI number ~"; 0 for any other byte.
constexpr int RxvtModifierBits(char final_byte) {
  return final_byte == '^'   ? kCtrlBit
         : final_byte == '$' ? kShiftBit
         : final_byte == '@' ? kCtrlBit | kShiftBit
                             : 0;
}

// What "CSI number ~" is, for the numbers 1 to 34: an editing key, a function key, or
// (kNoKey) a key the PC does not have, such as F13 and up.
struct TildeKey {
  enum Kind : uint8_t { kNoKey, kEditing, kFunction, kShiftedFunction } kind = kNoKey;
  Editing editing = kUp;
  int function = 0;
};
constexpr int kTildeMost = 34;
constexpr std::array<TildeKey, kTildeMost + 1> kTildeKeys = [] {
  const auto editing = [](Editing key) { return TildeKey{TildeKey::kEditing, key, 0}; };
  const auto function = [](int n) { return TildeKey{TildeKey::kFunction, kUp, n}; };
  // The rxvt family and the Linux console send Shift with F3 to F10 as the keys after
  // F12 (Shift with F1 and F2 as F11 and F12 themselves).
  const auto shifted = [](int n) { return TildeKey{TildeKey::kShiftedFunction, kUp, n}; };
  std::array<TildeKey, kTildeMost + 1> keys{};
  keys[1] = keys[7] = editing(kHome);
  keys[2] = editing(kIns);
  keys[3] = editing(kDel);
  keys[4] = keys[8] = editing(kEnd);
  keys[5] = editing(kPgUp);
  keys[6] = editing(kPgDn);
  for (int n = 11; n <= 15; ++n) keys[n] = function(n - 10);  // F1 to F5
  for (int n = 17; n <= 21; ++n) keys[n] = function(n - 11);  // F6 to F10
  keys[23] = function(11);
  keys[24] = function(12);
  keys[25] = shifted(3);
  keys[26] = shifted(4);
  keys[28] = shifted(5);
  keys[29] = shifted(6);
  for (int n = 31; n <= 34; ++n) keys[n] = shifted(n - 24);  // Shift with F7 to F10
  return keys;
}();

}  // namespace

bool KeyDecoder::EmitLetterKey(char final_byte, int modifiers) {
  for (const LetterKey& letter : kLetterKeys) {
    if (letter.final_byte == final_byte) {
      Emit(EditingKey(letter.key, modifiers));
      return true;
    }
  }
  if (final_byte >= 'P' && final_byte <= 'S') {
    Emit(FunctionKey(final_byte - 'P' + 1, modifiers));
    return true;
  }
  return false;
}

bool KeyDecoder::EmitStKey(char final_byte, int number, int modifiers) {
  for (const StKey& st : kStKeys) {
    if (st.final_byte != final_byte || st.number != (number < 0 ? -1 : number)) continue;
    if (st.not_with_kitty && kitty_) return false;
    const int with = st.added == 0 ? modifiers : AddModifiers(modifiers, st.added);
    if (with <= 0) return false;
    Emit(EditingKey(st.key, with));
    return true;
  }
  return false;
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
  // The rxvt family: Ctrl and Shift in the final byte, and Shift with a cursor key as
  // "CSI a" to "CSI d".
  if (const int bits = RxvtModifierBits(final_byte);
      bits != 0 && p.Count() == 1 && p.Get(0, 0, -1) >= 0) {
    DispatchTilde(p.Get(0, 0, -1), AddModifiers(modifiers, bits), -1);
    return;
  }
  if (body.empty() && final_byte >= 'a' && final_byte <= 'd') {
    static constexpr Editing kShifted[] = {kUp, kDown, kRight, kLeft};
    Emit(EditingKey(kShifted[final_byte - 'a'], AddModifiers(modifiers, kShiftBit)));
    return;
  }
  if (p.Count() == 1 && EmitStKey(final_byte, p.Get(0, 0, -1), modifiers)) return;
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
  if (number == 27 && key_after > 0) {
    // xterm's modifyOtherKeys form "CSI 27 ; m ; key ~".
    DispatchKitty(key_after, -1, modifiers, {});
    return;
  }
  if (number < 1 || number > kTildeMost) {
    Swallow();  // 200 and 201 mark pasted text, which itself comes as typed keys
    return;
  }
  const TildeKey& key = kTildeKeys[static_cast<size_t>(number)];
  switch (key.kind) {
    case TildeKey::kEditing:
      Emit(EditingKey(key.editing, modifiers));
      return;
    case TildeKey::kFunction:
      Emit(FunctionKey(key.function, modifiers));
      return;
    case TildeKey::kShiftedFunction:
      Emit(FunctionKey(key.function, AddModifiers(modifiers, kShiftBit)));
      return;
    case TildeKey::kNoKey:
      EmitNoCode();
      return;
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
    Emit(alt ? Ext(static_cast<uint8_t>(alt)) : std::string());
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
