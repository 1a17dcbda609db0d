// Turns the bytes a terminal sends for key presses into the PC key codes the program
// stores: one byte for a character key, byte 0 and the extended code for the others.
// It is fed one byte at a time and told when a pause has passed, so a lone Esc is
// told apart from the start of an escape sequence without a terminal or a clock.
//
// What it promises:
// - Every key of the PC tables comes out as its code, whichever form the terminal
//   sends it in (keypad transmit on or off, xterm's modifier parameters, tmux's and
//   the Linux console's forms, the rxvt family's `^` (Ctrl), `$` (Shift) and `@`
//   (both) endings, st's forms with the keypad in numeric mode, the kitty keyboard
//   protocol).
// - Esc arriving together with Backspace, Enter, Tab or an escape sequence is one
//   chord, Alt with that key: never the Esc key followed by another. Alt with an
//   escape sequence gives that key's Alt code (Alt-F1 is 0 104), or no code.
// - A key that goes down without giving a code (a modifier alone reported through
//   the kitty protocol, Ctrl-Up, Alt with a punctuation key, a character that code
//   page 437 has no form for) comes out as the empty code: it ends a SleepOrKey,
//   queues nothing. A character code page 437 lacks but has a near form for (’ as ',
//   € as EUR: platform/transliteration.h) comes out as the keys of that form; one with
//   no such form is also counted (TakeRefused), for the bell.
// - A character never becomes a control code, not even one whose glyph code page 437
//   draws at a control code (← is <-, never Esc): only keys give those.
// - Bytes that make no character are never dropped unheard. Read as UTF-8, bytes that
//   make no UTF-8 character are Latin-1 characters where each is from A0 to FF (a
//   terminal sending Latin-1: ab E9 cd is abécd), and are otherwise counted for the
//   bell; a character still unfinished at the pause counts as such bytes. Read in the
//   locale's 8-bit set, a byte that is no character there is counted for the bell.
// - Terminal replies (device attributes, cursor reports, cursor style, keyboard flags,
//   palette and other colours) and every sequence that is not a key are swallowed whole, never
//   turned into keys; the answers to the terminal layer's questions are kept for it,
//   decoded (TerminalReply). A broken or unknown sequence never eats the keys that
//   follow it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_path.h"
#include "console/machine.h"
#include "console/utf8.h"

namespace qy {

// A terminal's answer to one of the questions the terminal layer asks at start.
struct TerminalReply {
  enum class Kind {
    kDeviceAttributes,  // "CSI ? ... c", the primary device attributes
    kKeyboardFlags,     // "CSI ? flags u": the kitty keyboard protocol is there
    kCursorStyle,       // "DCS 1 $ r n SP q ST": cursor style n (0 to 99) is in force
    kPaletteColour,     // "OSC 4 ; index ; colour": the palette has colour `index`
    kTextColour,        // "OSC n ; colour", n 10 to 12: the default foreground,
                        // background or cursor colour is `text`
  };
  Kind kind;
  int number = 0;         // the flags, the cursor style, the colour's index, or n
  std::string text = {};  // the colour as the terminal wrote it ("rgb:cccc/cccc/cccc")
  bool operator==(const TerminalReply&) const = default;
};

class KeyDecoder {
 public:
  // How long the terminal layer waits after the last byte of an unfinished sequence
  // before it calls Timeout(): a lone Esc arrives alone, an escape sequence at once.
  static constexpr int kTimeoutMs = 50;

  // Bytes 128 to 255 outside escape sequences are read as UTF-8.
  KeyDecoder() = default;
  // Bytes 128 to 255 are read one byte a character, byte 128 + i as `high_bytes[i]`
  // (the 8-bit character set of the locale); U+0000 where a byte is no character.
  explicit KeyDecoder(const std::array<char32_t, 128>& high_bytes);

  // The kitty keyboard protocol is on: there "CSI P" is F1; elsewhere it is st's Delete.
  void KittyProtocol(bool on) { kitty_ = on; }
  // The terminal sends its keypad's Enter as a line feed (alacritty): byte 10 is Enter.
  void LineFeedIsEnter(bool on) { line_feed_is_enter_ = on; }

  // A printable ASCII byte outside a sequence is its own key: that is decoded here, the
  // rest in Step.
  void Add(uint8_t byte) {
    if (state_ == State::kGround && byte >= 0x20 && byte < 0x7f) [[likely]] {
      keys_.emplace_back(static_cast<char>(byte));
      return;
    }
    Step(byte);
  }
  void Add(std::string_view bytes);
  // About kTimeoutMs passed with no further byte: an unfinished sequence ends here (a
  // lone Esc becomes the Esc key, Esc O the key Alt-O; anything else is dropped).
  void Timeout();
  // The decoder holds the start of a sequence that more bytes may complete.
  bool Pending() const { return state_ != State::kGround; }
  // Asks for its state and the place of its next key (see WarmLine).
  void Warm() const {
    WarmLine(this);
    WarmLine(keys_.data() + keys_.size());
  }

  // The keys decoded so far, oldest first, and the replies; each call empties its list.
  std::vector<std::string> TakeKeys();
  std::vector<TerminalReply> TakeReplies();
  bool HasKeys() const { return !keys_.empty(); }
  // Hands each decoded key to visit, oldest first, and empties the list; the list keeps
  // its room, so taking keys allocates nothing.
  template <typename Visit>
  void DrainKeys(Visit&& visit) {
    for (const KeyCode key : keys_) visit(key.View());
    keys_.clear();
  }
  bool HasReplies() const { return !replies_.empty(); }
  // Characters with no code page 437 form since the last call.
  int TakeRefused() { return std::exchange(refused_, 0); }

 private:
  enum class State {
    kGround,
    kEscape,      // ESC
    kCsi,         // ESC [ and parameter or intermediate bytes
    kCsiBracket,  // ESC [ [ (the Linux console's F1 to F5)
    kSs3,         // ESC O and parameter bytes
    kDcsIntro,    // ESC P, not yet known to be a reply rather than Alt-P
    kDcs,         // inside a reply string, until ESC backslash
    kDcsEscape,   // ESC inside a reply string
    kOscIntro,    // ESC ] and digits, not yet known to be a reply rather than Alt-]
    kOsc,         // inside an operating system reply, until BEL or ESC backslash
    kUtf8,        // a UTF-8 character waiting for its continuation bytes
  };

  void Step(uint8_t byte);
  void Ground(uint8_t byte);
  void AfterEscape(uint8_t byte);
  void InCsi(uint8_t byte);
  void InSs3(uint8_t byte);
  void InDcsIntro(uint8_t byte);
  void InOscIntro(uint8_t byte);
  void InReplyString(uint8_t byte);
  void InUtf8(uint8_t byte);
  void StartUtf8(uint8_t lead, bool alt);
  // Gives up an ESC P or ESC ] that turned out to be no reply: the Alt key it was
  // (`code`: Alt-P, or no code for Alt-]), then the bytes after it and `byte` (if any).
  void GiveUpReply(std::string code, int byte);
  // The modifier parameter with Alt added where an Esc came before the sequence.
  int WithPrefix(int modifiers) const;
  // The sequences, in key_decoder_sequences.cpp. A key that CSI and SS3 share by its
  // final letter, and st's editing keys; false where the sequence is none of them.
  bool EmitLetterKey(char final_byte, int modifiers);
  bool EmitStKey(char final_byte, int number, int modifiers);
  void DispatchCsi();
  void DispatchSs3();
  void DispatchTilde(int number, int modifiers, int key_after);
  void DispatchKitty(int key, int shifted, int modifiers, const std::vector<int>& text);
  void Character(char32_t glyph, bool alt);
  void NotUtf8();
  void Refuse();
  void Emit(std::string_view code) { keys_.emplace_back(code); }
  void EmitNoCode() { keys_.emplace_back(); }
  void Swallow();
  // Swallows the reply string (DCS or OSC) in `sequence_`, keeping the answer it gives.
  void SwallowReplyString();
  void Reply(TerminalReply::Kind kind, int number, std::string text = {}) {
    replies_.push_back({kind, number, std::move(text)});
  }

  // What a typed key reads first; then the rest.
  State state_ = State::kGround;
  int refused_ = 0;
  std::vector<KeyCode> keys_;
  std::vector<TerminalReply> replies_;
  std::string sequence_;     // the bytes of the sequence being read, ESC first
  bool alt_prefix_ = false;  // an Esc came just before the sequence's own ESC
  bool kitty_ = false;
  bool line_feed_is_enter_ = false;
  Utf8Decoder utf8_;
  bool utf8_alt_ = false;
  std::array<uint8_t, 4> utf8_bytes_{};  // the bytes of the character begun
  int utf8_length_ = 0;
  bool eight_bit_ = false;
  std::array<char32_t, 128> high_bytes_{};
};

}  // namespace qy
