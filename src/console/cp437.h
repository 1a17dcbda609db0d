// Code page 437: the glyph each byte code shows on the screen. Bytes stay bytes in the
// model and in files; they become Unicode only at the terminal, in file names on
// disk and in test dumps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/utf8.h"  // NextCodePoint, AppendUtf8

namespace qy {

char32_t GlyphOf(uint8_t code);
// The code whose glyph this is; printable ASCII maps to itself. None when no code has it.
std::optional<uint8_t> CodeOf(char32_t glyph);
std::string Utf8Of(uint8_t code);
std::string Utf8FromCp437(std::string_view text);
// Texts written in the source as UTF-8 ("┌──┐") become their code page 437 bytes.
// Throws std::invalid_argument for a character that has no code, or is no valid UTF-8.
std::string Cp437FromUtf8(std::string_view text);

}  // namespace qy
