// The PC character set as Unicode, and how a cell's glyph and colours reach a terminal.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "terminal/terminal_cells.h"

namespace talmera {
namespace {

// Control codes have pictures here: 0x0D is a note, not a line end. Zero shows as a blank.
TEST(Cp437Test, GlyphsOfTheControlRangeBoxesAndLetters) {
  const std::pair<uint8_t, char32_t> glyphs[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x41, U'A'},
      {0x7F, U'\u2302'}, {0x82, U'\u00E9'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : glyphs) EXPECT_EQ(Cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437Test, EveryByteOfAGlyphComesBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shows the same blank as 0x20, so it could not come back as itself.
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "two bytes show U+" << std::hex << uint32_t(glyph);
    EXPECT_EQ(UnicodeToCp437(glyph), b) << b;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // the euro sign has no PC glyph
}

TEST(Cp437Test, Utf8BothWays) {
  // The blank before A also ends the \xBB escape, as A is a hex digit.
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB A"), "╔═╗ A");
  EXPECT_EQ(Utf8ToCp437("╔═╗ é"), std::string("\xC9\xCD\xBB \x82"));
  // A character without a PC glyph or a broken sequence gives no result at all, not a partial
  // string.
  EXPECT_EQ(Utf8ToCp437("€"), std::nullopt);
  EXPECT_EQ(Utf8ToCp437("\xE2\x95"), std::nullopt);  // cut short
  EXPECT_EQ(Utf8ToCp437("\x95"), std::nullopt);      // a continuation byte alone
}

// PC colours have blue in bit 0 and red in bit 2, while ANSI has them swapped: 1 becomes 4 and 3
// becomes 6. Bit 3, for bright, stays, so 9 becomes 12.
TEST(TerminalCellsTest, PcColoursInAnsiOrder) {
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(AnsiColour(pc), ansi[pc]) << pc;
}

// Lines, corners, blocks and arrows get a lookalike; the accented letter 0x82 becomes a question
// mark.
TEST(TerminalCellsTest, AsciiStandInsReadLikeTheGlyphs) {
  const std::pair<uint8_t, char> standIns[] = {
      {'A', 'A'},  {' ', ' '},  {0x00, ' '}, {0xC4, '-'}, {0xCD, '='}, {0xB3, '|'},
      {0xBA, '|'}, {0xC9, '+'}, {0xDA, '+'}, {0xC5, '+'}, {0xDB, '#'}, {0xDF, '#'},
      {0xB0, '.'}, {0x18, '^'}, {0x19, 'v'}, {0x10, '>'}, {0x11, '<'}, {0x82, '?'},
  };
  for (const auto& [byte, ascii] : standIns) EXPECT_EQ(AsciiStandIn(byte), ascii) << int(byte);
  for (int b = 0; b < 256; ++b) {
    const char c = AsciiStandIn(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;  // always printable ASCII
  }
}

}  // namespace
}  // namespace talmera
