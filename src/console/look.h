// How the diary looks, named once: the sixteen console colours by their DOS numbers,
// the colours the screens work in (the terminal's cursor is drawn in the working one),
// the cursor's shape, the width of a print zone and the last row a paged screen fills.
// The screens, the screen model and the terminal's profile all take them from here.
#pragma once

namespace qy {

// The DOS colours: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright. A foreground of
// 16 to 31 is the colour 16 lower, blinking; a background is one of the first eight.
namespace colour {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace colour

// The colour every screen writes in, on black; the terminal's cursor is drawn in it
// too, so that it shows on black whatever the terminal's own colours are.
inline constexpr int kWorkingColour = colour::kLightRed;
// The program's name on the title line.
inline constexpr int kTitleColour = colour::kCyan;

// The cursor the screens use: one scan line, the cell's last of 0 to 15 (an underline).
inline constexpr int kUnderlineScanLine = 15;

// Printing to the next zone moves to the next multiple of this many columns.
inline constexpr int kZoneWidth = 14;

// The reader and the listing wait for a key once the cursor reaches this row.
inline constexpr int kPageLimit = 21;

}  // namespace qy
