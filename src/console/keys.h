// The keys as PollKey delivers them, by name: the one vocabulary of keys for every layer
// and every test.
//
// A key is a text. A key with an ASCII code is that one byte (Enter 13, Esc 27, Ctrl
// with a letter 1 to 26). A key without one is the PC's extended form: byte 0, then the
// key's code (`Ext(kHome)` is the two bytes 0 and 71). A key that went down without any
// code is the empty text.
#pragma once

#include <cstdint>
#include <string>

namespace qy::keys {

// Keys of one byte.
constexpr char Ctrl(char letter) { return static_cast<char>(letter & 0x1f); }  // Ctrl('A') is 1
inline constexpr char kBackspace = 8;                                          // also Ctrl-H
inline constexpr char kTab = 9;                                                // also Ctrl-I
inline constexpr char kCtrlJ = 10;
inline constexpr char kEnter = 13;  // also Ctrl-M
inline constexpr char kCtrlZ = 26;
inline constexpr char kEsc = 27;  // also Ctrl-[
inline constexpr char kCtrlBackslash = 28;
inline constexpr char kCtrlBracket = 29;  // Ctrl-]
inline constexpr char kCtrl6 = 30;
inline constexpr char kCtrlMinus = 31;

// The codes of the extended keys, the byte behind the 0.
inline constexpr uint8_t kCtrl2 = 3;  // also Ctrl-Space and Ctrl-@
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kAltO = 24;
inline constexpr uint8_t kAltP = 25;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kCtrlLeft = 115;   // a word left
inline constexpr uint8_t kCtrlRight = 116;  // a word right
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPgDn = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kCtrlPgUp = 132;

// The function keys: F1 to F10 count up from kF1 (59 to 68), with Shift from kShiftF1,
// with Ctrl from kCtrlF1, with Alt from kAltF1; F11 and F12 likewise from kF11.
inline constexpr uint8_t kF1 = 59;
inline constexpr uint8_t kShiftF1 = 84;
inline constexpr uint8_t kCtrlF1 = 94;
inline constexpr uint8_t kAltF1 = 104;
inline constexpr uint8_t kAltF10 = 113;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kShiftF11 = 135;
inline constexpr uint8_t kCtrlF11 = 137;
inline constexpr uint8_t kAltF11 = 139;
inline constexpr uint8_t kAltF12 = 140;
constexpr uint8_t F(int number) {
  return static_cast<uint8_t>(number <= 10 ? kF1 + number - 1 : kF11 + number - 11);
}

// Alt with a letter gives the letter key's scan code (kAltLetters['q' - 'a'] is 16);
// Alt with the top row's 1 to 9, 0, minus and equals gives kAlt1 to kAltEquals.
inline constexpr uint8_t kAltLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
inline constexpr uint8_t kAlt1 = 120;
inline constexpr uint8_t kAlt0 = 129;
inline constexpr uint8_t kAltMinus = 130;
inline constexpr uint8_t kAltEquals = 131;

// An extended key as PollKey delivers it.
inline std::string Ext(uint8_t code) { return std::string{'\0', static_cast<char>(code)}; }
// A key of one byte as PollKey delivers it.
inline std::string Byte(char code) { return std::string(1, code); }

}  // namespace qy::keys
