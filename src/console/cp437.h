// Code page 437: the glyph each byte code shows on the screen. Bytes stay bytes in the
// model and in files; they become Unicode only at the terminal, in file names on
// disk and in test dumps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qy {

char32_t GlyphOf(uint8_t code);
// The code whose glyph this is; printable ASCII maps to itself. None when no code has it.
std::optional<uint8_t> CodeOf(char32_t glyph);
std::string Utf8Of(uint8_t code);
// Appends the UTF-8 form of one Unicode code point.
void AppendUtf8(std::string& out, char32_t code_point);
std::string Utf8FromCp437(std::string_view text);
// Texts written in the source as UTF-8 ("┌──┐") become their code page 437 bytes.
// Throws std::invalid_argument for a character that has no code.
std::string Cp437FromUtf8(std::string_view text);
// Decodes one UTF-8 code point at `pos` and moves past it; none for a malformed one
// (then `pos` moves one byte on).
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos);

}  // namespace qy
