/*
 * Turns PC screen cells into what a terminal can draw. LookOf splits an attribute byte into
 * colours and flags for the chosen mode but keeps PC colour numbers, so these still need
 * AnsiColour before they serve as ANSI ones. AsciiStandIn deals with the character byte on its
 * own, and no state is kept between calls.
 */
#include "terminal/terminal_cells.h"

#include <array>
#include <cstdlib>

#include "platform/cp437.h"

namespace talmera {

namespace {

// Bits 0 and 2 of the index change places (blue and red) while green and bright stay put: PC 1
// gives 4, and PC 6 (binary 110) gives 3 (011).
constexpr std::array<int, 16> PcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct StandIn {
  uint8_t byte;
  char ascii;
};

// Glyphs outside the box-drawing range with a readable ASCII look-alike.
constexpr auto StandIns = std::to_array<StandIn>({
    {0x00, ' '}, {0x01, 'o'}, {0x02, 'o'}, {0x03, '*'}, {0x04, '*'}, {0x05, '*'}, {0x06, '*'},
    {0x07, '*'}, {0x08, '#'}, {0x09, 'o'}, {0x0A, '#'}, {0x0F, '*'}, {0x10, '>'}, {0x11, '<'},
    {0x12, '|'}, {0x13, '!'}, {0x16, '_'}, {0x17, '|'}, {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'},
    {0x1B, '<'}, {0x1C, 'L'}, {0x1D, '-'}, {0x1E, '^'}, {0x1F, 'v'}, {0x7F, '^'}, {0xB0, '.'},
    {0xB1, ':'}, {0xB2, '#'}, {0xDB, '#'}, {0xDC, '#'}, {0xDD, '#'}, {0xDE, '#'}, {0xDF, '#'},
    {0xF0, '='}, {0xF1, '+'}, {0xF2, '>'}, {0xF3, '<'}, {0xF6, '/'}, {0xF7, '~'}, {0xF8, 'o'},
    {0xF9, '.'}, {0xFA, '.'}, {0xFD, '2'}, {0xFE, '#'}, {0xFF, ' '},
});

}  // namespace

bool NoColourWanted() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

int AnsiColour(int pcColour) { return PcToAnsi[static_cast<std::size_t>(pcColour & 15)]; }

char AsciiStandIn(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  for (const StandIn& s : StandIns) {
    if (s.byte == byte) return s.ascii;
  }
  // Only bytes missing from the table get here: 0xC9, a double corner at U+2554, becomes '+',
  // while an accented letter ends as '?'.
  const char32_t glyph = Cp437ToUnicode(byte);
  if (glyph >= 0x2500 && glyph <= 0x257F) {  // box drawing
    if (glyph == 0x2500) return '-';
    if (glyph == 0x2550) return '=';
    if (glyph == 0x2502 || glyph == 0x2551) return '|';
    return '+';
  }
  return '?';
}

CellLook LookOf(uint8_t attribute, ColourMode mode) {
  // For 0x1E this gives foreground 14 on background 1: Sixteen keeps both, Eight makes it 6 in
  // bold, Mono sets bold and reverse.
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  const bool bright = (fg & 8) != 0;
  CellLook look;
  look.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColourMode::Sixteen:
      look.coloured = true;
      look.foreground = fg;
      look.background = bg;
      break;
    case ColourMode::Eight:
      look.coloured = true;
      look.foreground = fg & 7;
      look.background = bg;
      look.bold = bright;  // bright as bold
      break;
    case ColourMode::Mono:
      look.bold = bright;
      look.reverse = bg != 0;
      break;
    case ColourMode::Plain:
      look.bold = bright;
      break;
  }
  return look;
}

}  // namespace talmera
