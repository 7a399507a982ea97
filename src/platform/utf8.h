// UTF-8, read strictly: the one decoder of the keyboard's bytes and of texts given in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmera {

enum class Utf8Status {
  Complete,    // a well-formed character: codePoint and length are set
  Incomplete,  // well-formed so far, but more bytes are needed
  Invalid,     // not UTF-8: a bad lead or continuation byte, an overlong form, a surrogate, or
               // a code point beyond U+10FFFF
};

struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

/// Reads the character that `bytes` starts with (they must not be empty).
Utf8Status DecodeUtf8(std::string_view bytes, Utf8Char& decoded);

/// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

/// Bytes from outside (an argument, a process name, a path) made safe for a one-line message:
/// whole UTF-8 characters kept whole, a backslash doubled, control characters (C0, DEL, C1)
/// written as \n, \t, \r or \xHH, each byte that is not valid UTF-8 as \xHH, and the
/// characters that would be invisible or reorder the line (the format characters, such as
/// U+202E and U+200B, and the line and paragraph separators) as \uHHHH or \UHHHHHHHH.
/// Everything shown to a person that came from outside goes through here.
std::string EscapedForMessage(std::string_view bytes);

}  // namespace talmera
