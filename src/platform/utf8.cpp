/*
 * Decodes UTF-8 one character at a time from a table of lead bytes, encodes code points, and turns
 * arbitrary bytes into printable text for messages. The decoder checks each byte's range as it
 * goes, so the finished code point needs no further test. The escaper decodes the front of its
 * view, appends the character or its escape and drops the bytes it used, until none are left.
 */
#include "platform/utf8.h"

namespace talmera {

namespace {

// The narrowed second byte is what excludes bad code points: after 0xED it stops at 0x9F, so the
// highest result is U+D7FF, just below the surrogates.
struct LeadRule {
  uint8_t first, last;            // the lead bytes the rule covers
  std::size_t length;             // bytes of the whole character
  uint8_t secondLow, secondHigh;  // the second byte's range: no overlong form, no surrogate
};

// The well-formed sequences, by lead byte.
constexpr LeadRule LeadRules[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

/// The characters a terminal draws as nothing or that reorder or break the text around them:
/// the format characters (Unicode's category Cf: bidirectional controls, zero-width spaces
/// and joiners, the byte order mark, ...) and the line and paragraph separators.
struct CodePointRange {
  char32_t first, last;
};
// Must stay in ascending order without overlaps, because Invisible stops at the first range that
// begins above the code point.
constexpr CodePointRange InvisibleRanges[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool Invisible(char32_t cp) {
  for (const CodePointRange& range : InvisibleRanges) {
    if (cp < range.first) return false;
    if (cp <= range.last) return true;
  }
  return false;
}

// Null for a byte that cannot start a multi-byte character: 0x80 to 0xC1, and 0xF5 upwards.
const LeadRule* RuleFor(uint8_t lead) {
  for (const LeadRule& rule : LeadRules) {
    if (lead >= rule.first && lead <= rule.last) return &rule;
  }
  return nullptr;
}

}  // namespace

Utf8Status DecodeUtf8(std::string_view bytes, Utf8Char& decoded) {
  const auto lead = static_cast<uint8_t>(bytes.front());
  if (lead < 0x80) {
    decoded = {lead, 1};
    return Utf8Status::Complete;
  }
  const LeadRule* rule = RuleFor(lead);
  if (rule == nullptr) return Utf8Status::Invalid;
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. The bytes
  // E2 82 AC give 0x2, then 0x82, then 0x20AC.
  char32_t codePoint = lead & (0x7F >> rule->length);
  for (std::size_t i = 1; i < rule->length; ++i) {
    // Checked byte by byte, so a wrong byte already present wins over a short input: E0 80 is
    // Invalid, while E2 82 is Incomplete.
    if (i >= bytes.size()) return Utf8Status::Incomplete;
    const auto next = static_cast<uint8_t>(bytes[i]);
    const uint8_t low = i == 1 ? rule->secondLow : 0x80;
    const uint8_t high = i == 1 ? rule->secondHigh : 0xBF;
    if (next < low || next > high) return Utf8Status::Invalid;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  decoded = {codePoint, rule->length};
  return Utf8Status::Complete;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and gives 0xE2, 0x82, 0xAC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string EscapedForMessage(std::string_view bytes) {
  static constexpr std::string_view Hex = "0123456789abcdef";
  const auto hexByte = [](std::string& out, uint8_t byte) {
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0x0F];
  };
  // \u202e, or \U000e0001 beyond the first plane.
  const auto escapedCodePoint = [](std::string& out, char32_t cp) {
    const int digits = cp > 0xFFFF ? 8 : 4;
    out += digits == 8 ? "\\U" : "\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += Hex[(cp >> shift) & 0x0F];
  };
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Utf8Char decoded;
    if (DecodeUtf8(bytes, decoded) != Utf8Status::Complete) {
      // Incomplete is treated like Invalid here, since no more bytes will come. Dropping one byte
      // lets decoding resume at the next: E2 41 becomes \xe2A.
      hexByte(out, static_cast<uint8_t>(bytes.front()));
      bytes.remove_prefix(1);
      continue;
    }
    const char32_t cp = decoded.codePoint;
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\\') {
      // Without the doubling, a backslash and an n in the input would look the same as an escaped
      // line feed.
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      hexByte(out, static_cast<uint8_t>(cp));
    } else if (cp >= 0x80 && cp < 0xA0) {
      // A C1 control: its two bytes, each shown.
      for (std::size_t i = 0; i < decoded.length; ++i) hexByte(out, static_cast<uint8_t>(bytes[i]));
    } else if (Invisible(cp)) {
      escapedCodePoint(out, cp);
    } else {
      out.append(bytes.substr(0, decoded.length));
    }
    bytes.remove_prefix(decoded.length);
  }
  return out;
}

}  // namespace talmera
