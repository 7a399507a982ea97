// The 256 glyphs of the PC character set (code page 437) as Unicode code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace talmera {

/// The Unicode code point of a code page 437 byte, with the PC's graphic forms of the control
/// codes 0x01-0x1F and 0x7F (0x00 shows as a blank).
char32_t Cp437ToUnicode(uint8_t byte);

/// The code page 437 byte that shows this code point, if there is one.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);

/// UTF-8 for a code page 437 byte string.
std::string Cp437ToUtf8(std::string_view bytes);

/// Code page 437 bytes for a UTF-8 string; nothing when a character has no such byte.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

}  // namespace talmera
