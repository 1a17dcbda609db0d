// The first half of KeyDecoder, its byte machine: plain bytes, Esc and the introducers,
// the reply strings, UTF-8 characters and the pause. Complete escape sequences are read
// in the second half, key_decoder_sequences.cpp; the PC codes they give come from
// pc_key_codes.h.
#include "platform/key_decoder.h"

#include <span>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/utf8.h"
#include "platform/pc_key_codes.h"
#include "platform/transliteration.h"

namespace qy {

using namespace pc;

namespace {

// A sequence longer than this is no key and no reply we asked for; its bytes are
// still read to its end, but it is swallowed.
constexpr size_t kMaxSequence = 256;
using keys::Byte;
using keys::Ext;

}  // namespace

KeyDecoder::KeyDecoder(const std::array<char32_t, 128>& high_bytes)
    : eight_bit_(true), high_bytes_(high_bytes) {}

std::vector<std::string> KeyDecoder::TakeKeys() {
  std::vector<std::string> keys;
  keys.reserve(keys_.size());
  for (const KeyCode key : keys_) keys.emplace_back(key.View());
  keys_.clear();
  return keys;
}

std::vector<TerminalReply> KeyDecoder::TakeReplies() {
  std::vector<TerminalReply> replies;
  replies.swap(replies_);
  return replies;
}

// Functions marked hot are on the path from a typed key to its echo: the compiler
// keeps them together, so that path touches few pages of code.
[[gnu::hot]] void KeyDecoder::Add(std::string_view bytes) {
  for (char byte : bytes) Add(static_cast<uint8_t>(byte));
}

[[gnu::hot]] void KeyDecoder::Step(uint8_t byte) {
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
        SwallowReplyString();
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
    keys_.emplace_back(static_cast<char>(byte));
  } else if (eight_bit_) {
    if (high_bytes_[byte - 0x80] != 0) {
      Character(high_bytes_[byte - 0x80], false);
    } else {
      Refuse();  // a byte that is no character of the locale's set
    }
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
      Emit(Ext(static_cast<uint8_t>(alt)));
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
    SwallowReplyString();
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

void KeyDecoder::Swallow() { alt_prefix_ = false; }

void KeyDecoder::SwallowReplyString() {
  const std::string_view reply = sequence_;
  if (reply.starts_with("\x1bP")) {
    // "ESC P 1 $ r n SP q ESC \": the cursor style n in force.
    const size_t found = reply.find("$r");
    if (found != std::string_view::npos) {
      const size_t digits = found + 2;
      const size_t end = reply.find(" q", digits);
      if (end != std::string_view::npos && end > digits && end - digits <= 2 &&
          reply.find_first_not_of("0123456789", digits) == end) {
        int style = 0;
        for (char c : reply.substr(digits, end - digits)) style = style * 10 + (c - '0');
        Reply(TerminalReply::Kind::kCursorStyle, style);
      }
    }
  } else if (reply.starts_with("\x1b]4;")) {
    // "ESC ] 4 ; index ; colour": a palette colour.
    const size_t digits = 4;
    const size_t end = reply.find_first_not_of("0123456789", digits);
    if (end != std::string_view::npos && end > digits && end - digits <= 3 && reply[end] == ';') {
      int index = 0;
      for (char c : reply.substr(digits, end - digits)) index = index * 10 + (c - '0');
      Reply(TerminalReply::Kind::kPaletteColour, index);
    }
  } else if (reply.size() > 5 && reply.starts_with("\x1b]1") && reply[3] >= '0' &&
             reply[3] <= '2' && reply[4] == ';') {
    // "ESC ] 1n ; colour": the default foreground (10), background (11) or cursor (12)
    // colour. The colour's text is kept only where it is a colour's plain spelling, as
    // it may be sent back: letters, digits and ":/#.", 40 at most.
    const std::string_view ending = reply.ends_with('\a') ? "\a" : "\x1b\\";
    const std::string_view colour = reply.substr(5, reply.size() - 5 - ending.size());
    const bool plain = !colour.empty() && colour.size() <= 40 && colour != "?" &&
                       colour.find_first_not_of(
                           "0123456789abcdefghijklmnopqrstuvwxyz"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ:/#.") == std::string_view::npos;
    if (plain) Reply(TerminalReply::Kind::kTextColour, 10 + (reply[3] - '0'), std::string(colour));
  }
  Swallow();
}

int KeyDecoder::WithPrefix(int modifiers) const {
  return alt_prefix_ ? AddModifiers(modifiers, kAltBit) : modifiers;
}

void KeyDecoder::StartUtf8(uint8_t lead, bool alt) {
  utf8_.Reset();
  utf8_alt_ = alt;
  utf8_bytes_[0] = lead;
  utf8_length_ = 1;
  if (utf8_.Add(lead) == Utf8Decoder::Step::kMore) {
    state_ = State::kUtf8;
  } else {
    NotUtf8();  // a byte that starts no character
  }
}

void KeyDecoder::InUtf8(uint8_t byte) {
  const Utf8Decoder::Step step = utf8_.Add(byte);
  if (step == Utf8Decoder::Step::kMore || step == Utf8Decoder::Step::kRefused) {
    utf8_bytes_[utf8_length_++] = byte;
  }
  if (step == Utf8Decoder::Step::kMore) return;
  state_ = State::kGround;
  if (step == Utf8Decoder::Step::kCharacter) {
    Character(utf8_.Character(), utf8_alt_);
  } else if (step == Utf8Decoder::Step::kRefused) {
    NotUtf8();  // an overlong form, a surrogate, or beyond U+10FFFF
  } else {
    NotUtf8();  // the character broke off; this byte counts on its own
    Add(byte);
  }
}

// Bytes that make no UTF-8 character (utf8_bytes_): a terminal sending Latin-1 under a
// UTF-8 locale sends each accented letter as one byte from A0 to FF, which is a lone
// continuation byte, a byte that starts nothing, or a lead byte that the next byte
// breaks off. So where every one of these bytes is from A0 to FF they are read as
// Latin-1 characters, one byte each; otherwise (a byte from 80 to 9F among them, which
// is no Latin-1 character) they are dropped, with the bell.
void KeyDecoder::NotUtf8() {
  const auto bytes = std::span(utf8_bytes_).first(static_cast<size_t>(utf8_length_));
  utf8_length_ = 0;
  bool latin1 = true;
  for (const uint8_t byte : bytes) latin1 = latin1 && byte >= 0xa0;
  if (!latin1) {
    if (utf8_alt_) {
      EmitNoCode();  // Alt with a byte beyond ASCII gives no code
    } else {
      Refuse();
    }
    return;
  }
  bool alt = utf8_alt_;
  for (const uint8_t byte : bytes) {
    Character(static_cast<char32_t>(byte), alt);
    alt = false;  // an Esc before them goes with the first
  }
}

void KeyDecoder::Refuse() {
  ++refused_;
  EmitNoCode();  // a key without a code, and the bell
}

[[gnu::hot]] void KeyDecoder::Character(char32_t glyph, bool alt) {
  if (alt) {
    EmitNoCode();  // Alt with a character beyond ASCII gives no code
    return;
  }
  // Its code page 437 code, or the nearest form in code page 437, each byte as if typed.
  const std::string form = Cp437FormOf(glyph);
  if (form.empty()) Refuse();  // no such form
  for (char byte : form) keys_.emplace_back(byte);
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
    case State::kUtf8:
      // A character's bytes come together, as a sequence's do: what is begun and still
      // unfinished after the pause is no UTF-8 (a Latin-1 letter typed last, say).
      NotUtf8();
      break;
    default:
      break;  // a sequence cut off: dropped
  }
  state_ = State::kGround;
  sequence_.clear();
  alt_prefix_ = false;
}

}  // namespace qy
