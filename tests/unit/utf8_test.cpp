#include "platform/utf8.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace talmera {
namespace {

TEST(Utf8Test, DecodesWellFormedAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    Utf8Status status;
    char32_t codePoint;
    std::size_t length;
  };
  // Incomplete means the bytes so far are a valid start that more input could finish; Invalid
  // means no further byte can help. F4 90 80 80 has the right shape but works out to 0x110000, one
  // past the last code point.
  const Case cases[] = {
      {"ASCII", "A", Utf8Status::Complete, U'A', 1},
      {"two bytes", "\xC3\xA9", Utf8Status::Complete, U'\u00E9', 2},
      {"three bytes", "\xE2\x95\x94", Utf8Status::Complete, U'\u2554', 3},
      {"four bytes", "\xF0\x9F\x98\x80", Utf8Status::Complete, U'\U0001F600', 4},
      {"only what the character needs", "\xC3\xA9Z", Utf8Status::Complete, U'\u00E9', 2},
      {"a lead alone", "\xE2\x95", Utf8Status::Incomplete, 0, 0},
      {"a continuation byte first", "\x80", Utf8Status::Invalid, 0, 0},
      {"overlong two bytes", "\xC0\x80", Utf8Status::Invalid, 0, 0},
      {"overlong C1", "\xC1\xBF", Utf8Status::Invalid, 0, 0},
      {"overlong three bytes", "\xE0\x80\x80", Utf8Status::Invalid, 0, 0},
      {"overlong four bytes", "\xF0\x80\x80\x80", Utf8Status::Invalid, 0, 0},
      {"a surrogate", "\xED\xA0\x80", Utf8Status::Invalid, 0, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", Utf8Status::Invalid, 0, 0},
      {"no lead byte", "\xF8\x88\x80\x80\x80", Utf8Status::Invalid, 0, 0},
      {"a bad continuation", "\xE2\x41\x94", Utf8Status::Invalid, 0, 0},
  };
  for (const Case& c : cases) {
    Utf8Char decoded;
    EXPECT_EQ(DecodeUtf8(c.bytes, decoded), c.status) << c.what;
    // The zeros in the other rows are fillers and are not compared.
    if (c.status != Utf8Status::Complete) continue;
    EXPECT_EQ(decoded.codePoint, c.codePoint) << c.what;
    EXPECT_EQ(decoded.length, c.length) << c.what;
    std::string again;
    AppendUtf8(again, decoded.codePoint);
    // Only the character's own bytes are expected back, so the trailing Z of C3 A9 Z is cut off.
    EXPECT_EQ(again, c.bytes.substr(0, c.length)) << c.what;
  }
}

TEST(Utf8Test, CodePageTextsAndKeysReadOverlongFormsAlike) {
  // An overlong form of a character the code page has is no character, for texts as for keys.
  EXPECT_EQ(Utf8ToCp437("\xC3\xA9"), std::optional<std::string>("\x82"));
  // By arithmetic alone E0 83 A9 gives 0xE9, the same character as C3 A9 above, and C1 81 gives
  // 0x41, the letter A. Both are refused for their length, not for lack of a place in the code
  // page.
  EXPECT_EQ(Utf8ToCp437("\xE0\x83\xA9"), std::nullopt);
  EXPECT_EQ(Utf8ToCp437("\xC1\x81"), std::nullopt);
}

TEST(EscapedForMessage, KeepsCharactersWholeAndShowsTheRest) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"two\nlines", "two\\nlines"},
      {"tab\there\r", "tab\\there\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[2J", "\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {"give:\xc4\xb1", "give:\xc4\xb1"},  // U+0131 kept whole
      {"cut \xc4", "cut \\xc4"},           // a lead byte without its continuation
      {"\x84stray", "\\x84stray"},         // a lone continuation byte
      {"c1 \xc2\x85", "c1 \\xc2\\x85"},    // NEL, a C1 control
      {"\xe2\x96\x88 block", "\xe2\x96\x88 block"},
      // Characters that draw as nothing or reorder the line are named, so that a text
      // cannot hide or turn round what stands beside it.
      {"apply \xe2\x80\xae--ar", "apply \\u202e--ar"},               // right-to-left override
      {"\xe2\x81\xa6isolate\xe2\x81\xa9", "\\u2066isolate\\u2069"},  // isolates
      {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth"},
      {"\xef\xbb\xbf"
       "bom",
       "\\ufeffbom"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "line\\u2028para\\u2029"},
      {"soft\xc2\xadhyphen", "soft\\u00adhyphen"},
      {"tag \xf3\xa0\x80\x81", "tag \\U000e0001"},  // beyond the first plane
      {"\xe2\x80\x90 hyphen, \xe2\x80\xaf space",
       "\xe2\x80\x90 hyphen, \xe2\x80\xaf space"},  // beside them, kept
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedForMessage(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace talmera
