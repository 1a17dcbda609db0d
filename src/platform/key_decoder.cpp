#include "platform/key_decoder.h"

#include "console/cp437.h"
#include "console/keys.h"
#include "platform/transliteration.h"

namespace qy {

namespace {

// A sequence longer than this is no key and no reply we asked for; its bytes are
// still read to its end, but it is swallowed.
constexpr size_t kMaxSequence = 256;
using keys::Byte;
using keys::Ext;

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
int AddModifiers(int parameter, int bits) { return 1 + ((parameter > 1 ? parameter - 1 : 0) | bits); }
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;

Modifiers ModifiersOf(int parameter) {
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
struct EditingCodes {
  uint8_t plain;
  uint8_t ctrl;
};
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

std::string EditingKey(Editing key, int modifiers) {
  const Modifiers m = ModifiersOf(modifiers);
  if (m.alt || m.other) return {};
  const int code = m.ctrl ? kEditingCodes[key].ctrl : kEditingCodes[key].plain;
  return code ? Ext(code) : std::string();
}

// F1 to F12. Of several modifiers Alt counts first, then Ctrl, then Shift, as on the PC.
std::string FunctionKey(int number, int modifiers) {
  const Modifiers m = ModifiersOf(modifiers);
  if (m.other || number < 1 || number > 12) return {};
  using namespace keys;
  if (number <= 10) {
    return Ext((m.alt ? kAltF1 : m.ctrl ? kCtrlF1 : m.shift ? kShiftF1 : kF1) + number - 1);
  }
  return Ext((m.alt ? kAltF11 : m.ctrl ? kCtrlF11 : m.shift ? kShiftF11 : kF11) + number - 11);
}

// Alt with a letter gives the letter key's scan code; Alt with the top row's digits,
// minus and equals 120 to 131. Other keys give no code with Alt.
int AltCodeOf(char32_t key) {
  if (key >= 'a' && key <= 'z') return keys::kAltLetters[key - 'a'];
  if (key >= 'A' && key <= 'Z') return keys::kAltLetters[key - 'A'];
  if (key >= '1' && key <= '9') return keys::kAlt1 + static_cast<int>(key - '1');
  if (key == '0') return keys::kAlt0;
  if (key == '-') return keys::kAltMinus;
  if (key == '=') return keys::kAltEquals;
  return 0;
}

// Ctrl with a key, as the terminal would send it without the kitty protocol.
std::string CtrlCodeOf(char32_t key) {
  if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
    return Byte(keys::Ctrl(static_cast<char>(key)));
  }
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

KeyDecoder::KeyDecoder(const std::array<char32_t, 128>& high_bytes)
    : eight_bit_(true), high_bytes_(high_bytes) {}

std::vector<std::string> KeyDecoder::TakeKeys() {
  std::vector<std::string> keys;
  keys.swap(keys_);
  return keys;
}

std::vector<std::string> KeyDecoder::TakeReplies() {
  std::vector<std::string> replies;
  replies.swap(replies_);
  return replies;
}

// Functions marked hot are on the path from a typed key to its echo: the compiler
// keeps them together, so that path touches few pages of code.
[[gnu::hot]] void KeyDecoder::Add(std::string_view bytes) {
  for (char byte : bytes) Add(static_cast<uint8_t>(byte));
}

[[gnu::hot]] void KeyDecoder::Add(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;
    case State::kEscape:
      AfterEscape(byte);
      return;
    case State::kCsi:
      InCsi(byte);
      return;
    case State::kCsiBracket:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        Emit(FunctionKey(byte - 'A' + 1, 1));
      } else if (byte >= 0x40 && byte <= 0x7e) {
        sequence_ += static_cast<char>(byte);
        Swallow();
      } else {
        sequence_.clear();
        Add(byte);
        return;
      }
      sequence_.clear();
      return;
    case State::kSs3:
      InSs3(byte);
      return;
    case State::kDcsIntro:
      InDcsIntro(byte);
      return;
    case State::kDcs:
    case State::kOsc:
      InReplyString(byte);
      return;
    case State::kOscIntro:
      InOscIntro(byte);
      return;
    case State::kDcsEscape:
      state_ = State::kGround;
      if (byte == '\\') {
        sequence_ += "\x1b\\";
        Swallow();
        sequence_.clear();
        return;
      }
      sequence_.clear();
      Add(0x1b);
      Add(byte);
      return;
    case State::kUtf8:
      InUtf8(byte);
      return;
  }
}

[[gnu::hot]] void KeyDecoder::Ground(uint8_t byte) {
  if (byte == 0x1b) {
    state_ = State::kEscape;
    sequence_.assign(1, keys::kEsc);
    alt_prefix_ = false;
  } else if (byte == 0x7f || byte == 0x08) {
    Emit(Byte(keys::kBackspace));  // Backspace, whether the terminal sends DEL or BS
  } else if (byte == 0) {
    Emit(Ext(keys::kCtrl2));  // Ctrl-2 and Ctrl-Space
  } else if (byte == '\n' && line_feed_is_enter_) {
    Emit(Byte(keys::kEnter));
  } else if (byte < 0x80) {
    Emit(std::string(1, static_cast<char>(byte)));
  } else if (eight_bit_) {
    if (high_bytes_[byte - 0x80] != 0) Character(high_bytes_[byte - 0x80], false);
  } else {
    StartUtf8(byte, false);
  }
}

void KeyDecoder::AfterEscape(uint8_t byte) {
  if (byte == 0x1b) {
    // Esc Esc: the first is Alt for the sequence the second may start (terminals send
    // Alt with a cursor or function key so); of three, the first stood alone.
    if (alt_prefix_) Emit(Byte(keys::kEsc));
    alt_prefix_ = true;
    return;
  }
  if (alt_prefix_ && byte != '[' && byte != 'O') {
    Emit(Byte(keys::kEsc));  // the first Esc stood alone: the second starts afresh
    alt_prefix_ = false;
  }
  switch (byte) {
    case '[':
      state_ = State::kCsi;
      sequence_ += '[';
      return;
    case 'O':
      state_ = State::kSs3;
      sequence_ += 'O';
      return;
    case 'P':
      state_ = State::kDcsIntro;
      sequence_ += 'P';
      return;
    case ']':
      state_ = State::kOscIntro;
      sequence_ += ']';
      return;
    default:
      break;
  }
  state_ = State::kGround;
  sequence_.clear();
  if (byte == 0x7f || byte == 0x08 || byte == '\r' || byte == '\n' || byte == '\t') {
    // Alt with Backspace, Enter or Tab: one chord, and the PC has no code for it.
    EmitNoCode();
  } else if (byte < 0x20) {
    // No key has an Alt form here: this was Esc typed just before the key.
    Emit(Byte(keys::kEsc));
    Ground(byte);
  } else if (byte < 0x80) {
    const int alt = AltCodeOf(byte);
    if (alt) {
      Emit(Ext(alt));
    } else {
      EmitNoCode();
    }
  } else if (eight_bit_) {
    EmitNoCode();
  } else {
    StartUtf8(byte, true);
  }
}

void KeyDecoder::InCsi(uint8_t byte) {
  // The rxvt family ends a key's number with '$' for Shift; elsewhere '$' is an
  // intermediate byte, which never follows digits alone in anything a terminal sends.
  const bool rxvt_shift = byte == '$' && sequence_.size() > 2 &&
                          sequence_.find_first_not_of("0123456789", 2) == std::string::npos;
  if (byte >= 0x20 && byte <= 0x3f && !rxvt_shift) {
    if (sequence_.size() < kMaxSequence) sequence_ += static_cast<char>(byte);
    return;
  }
  if ((byte >= 0x40 && byte <= 0x7e) || rxvt_shift) {
    sequence_ += static_cast<char>(byte);
    if (sequence_ == "\x1b[[") {
      state_ = State::kCsiBracket;
      return;
    }
    state_ = State::kGround;
    if (sequence_.size() > kMaxSequence) {
      Swallow();
    } else {
      DispatchCsi();
    }
    sequence_.clear();
    return;
  }
  // A control byte or ESC breaks the sequence off; it is dropped and the byte counts.
  state_ = State::kGround;
  sequence_.clear();
  Add(byte);
}

void KeyDecoder::InSs3(uint8_t byte) {
  if (byte >= 0x30 && byte <= 0x3f) {
    if (sequence_.size() < kMaxSequence) sequence_ += static_cast<char>(byte);
    return;
  }
  state_ = State::kGround;
  if (byte >= 0x40 && byte <= 0x7e) {
    sequence_ += static_cast<char>(byte);
    DispatchSs3();
    sequence_.clear();
    return;
  }
  if (sequence_ == "\x1bO") {
    if (alt_prefix_) Emit(Byte(keys::kEsc));
    Emit(Ext(keys::kAltO));  // Alt-O, then whatever came next
  }
  sequence_.clear();
  Add(byte);
}

// ESC P starts a reply string (the cursor style answer "ESC P 1 $ r ...") or is Alt-P.
// Only the reply forms are taken as replies, so typed keys are never swallowed.
void KeyDecoder::InDcsIntro(uint8_t byte) {
  const size_t position = sequence_.size();
  const bool fits = (position == 2 && byte >= '0' && byte <= '9') ||
                    (position == 3 && (byte == '$' || byte == '+')) ||
                    (position == 4 && byte == 'r');
  if (fits) {
    sequence_ += static_cast<char>(byte);
    if (position == 4) state_ = State::kDcs;
    return;
  }
  GiveUpReply(Ext(keys::kAltP), byte);
}

void KeyDecoder::GiveUpReply(std::string code, int byte) {
  std::string after = sequence_.substr(2);
  if (byte >= 0) after += static_cast<char>(byte);
  state_ = State::kGround;
  sequence_.clear();
  Emit(std::move(code));
  for (char c : after) Add(static_cast<uint8_t>(c));
}

// ESC ] starts an operating system reply ("ESC ] 4 ; 255 ; rgb:... BEL", a palette
// colour) only as a number and a semicolon; anything else was Alt-], which has no code.
void KeyDecoder::InOscIntro(uint8_t byte) {
  const size_t position = sequence_.size();
  if (byte >= '0' && byte <= '9' && position < 6) {
    sequence_ += static_cast<char>(byte);
    return;
  }
  if (byte == ';' && position > 2) {
    sequence_ += ';';
    state_ = State::kOsc;
    return;
  }
  GiveUpReply(std::string(), byte);
}

// The body of a reply string, up to ESC backslash (or BEL, which ends the
// operating system replies too).
void KeyDecoder::InReplyString(uint8_t byte) {
  if (byte == 0x1b) {
    state_ = State::kDcsEscape;
  } else if (byte == 0x07 && state_ == State::kOsc) {
    state_ = State::kGround;
    sequence_ += '\a';
    Swallow();
    sequence_.clear();
  } else if (byte < 0x20) {
    // A reply holds no control bytes: this was no reply after all.
    state_ = State::kGround;
    sequence_.clear();
    Add(byte);
  } else if (sequence_.size() < kMaxSequence) {
    sequence_ += static_cast<char>(byte);
  }
}

void KeyDecoder::Swallow() {
  alt_prefix_ = false;
  replies_.push_back(sequence_);
}

int KeyDecoder::WithPrefix(int modifiers) const {
  return alt_prefix_ ? AddModifiers(modifiers, kAltBit) : modifiers;
}

void KeyDecoder::StartUtf8(uint8_t lead, bool alt) {
  const int extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                    : lead >= 0xE0 && lead <= 0xEF ? 2
                    : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                   : 0;
  if (extra == 0) return;  // a byte that starts no character is dropped
  state_ = State::kUtf8;
  utf8_left_ = extra;
  utf8_length_ = extra + 1;
  utf8_code_ = lead & (0x3F >> extra);
  utf8_alt_ = alt;
}

void KeyDecoder::InUtf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // The character broke off: it is dropped, and this byte counts on its own.
    state_ = State::kGround;
    Add(byte);
    return;
  }
  utf8_code_ = (utf8_code_ << 6) | (byte & 0x3F);
  if (--utf8_left_ > 0) return;
  state_ = State::kGround;
  const char32_t code = utf8_code_;
  const bool valid = (utf8_length_ == 2 && code >= 0x80) ||
                     (utf8_length_ == 3 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) ||
                     (utf8_length_ == 4 && code >= 0x10000 && code <= 0x10FFFF);
  if (valid) Character(code, utf8_alt_);
}

[[gnu::hot]] void KeyDecoder::Character(char32_t glyph, bool alt) {
  if (alt) {
    EmitNoCode();  // Alt with a character beyond ASCII gives no code
    return;
  }
  // Its code page 437 code, or the nearest form in code page 437, each byte as if typed.
  const std::string form = Cp437FormOf(glyph);
  if (form.empty()) {
    ++refused_;
    EmitNoCode();  // no such form: a key without a code, and the bell
  }
  for (char byte : form) Emit(std::string(1, byte));
}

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
    const int bits = final_byte == '^' ? kCtrlBit : final_byte == '$' ? kShiftBit : kCtrlBit | kShiftBit;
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
        case 'h': return {kIns, number == 4 ? modifiers : -1};
        case 'l': return {kIns, number == 4 ? shift : -1};
        case 'P': return {kDel, number < 0 && !kitty_ ? modifiers : -1};
        case 'K': return {number == 2 ? kDel : kEnd, number == 2 || number < 0 ? shift : -1};
        case 'J': return {kEnd, number < 0 ? ctrl : -1};
        case 'L': return {kIns, number < 0 ? ctrl : -1};
        case 'M': return {kDel, number < 0 ? ctrl : -1};
        default: return {kBegin, -1};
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
void KeyDecoder::DispatchKitty(int key, int shifted, int modifiers,
                               const std::vector<int>& text) {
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

void KeyDecoder::Timeout() {
  const bool introducer_only = sequence_.size() == 2;
  if (alt_prefix_ && state_ != State::kEscape && introducer_only) Emit(Byte(keys::kEsc));
  switch (state_) {
    case State::kEscape:
      Emit(Byte(keys::kEsc));  // a lone Esc (two, where two came)
      if (alt_prefix_) Emit(Byte(keys::kEsc));
      break;
    case State::kSs3:
      if (introducer_only) Emit(Ext(keys::kAltO));  // Alt-O
      break;
    case State::kCsi:
      if (introducer_only) EmitNoCode();  // Alt-[
      break;
    case State::kOscIntro:
      GiveUpReply(std::string(), -1);
      break;
    case State::kDcsIntro:
      GiveUpReply(Ext(keys::kAltP), -1);
      break;
    default:
      break;  // a sequence cut off: dropped
  }
  state_ = State::kGround;
  sequence_.clear();
  alt_prefix_ = false;
}

}  // namespace qy
