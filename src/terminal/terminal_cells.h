// How a cell of the PC screen is shown on a terminal: its colours in the terminal's (ANSI)
// numbering and its glyph, or a readable ASCII stand-in where the glyph cannot be shown.
#pragma once

#include <cstdint>

namespace talmera {

/// The ANSI colour number (0-7, bright 8-15) of a PC colour 0-15. PC order: 1 blue, 2 green,
/// 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey; 8-15 their bright forms.
int AnsiColour(int pcColour);

/// How many colours the terminal shows; Plain: none by the user's choice (NO_COLOR), the
/// terminal's own colours throughout.
enum class ColourMode { Sixteen, Eight, Mono, Plain };

/// Whether the user asked for no colour: NO_COLOR set and not empty.
bool NoColourWanted();

/// How a PC cell attribute is shown in a colour mode, for the screen drawing and the printed
/// screen alike: the PC colours the terminal is given (none in Mono; in Eight the bright
/// foreground becomes its dark form and bold; in Plain the bright one is bold, nothing else),
/// and the flags.
struct CellLook {
  bool coloured = false;
  int foreground = 0;  // PC colour, 0-15 (0-7 in Eight)
  int background = 0;  // PC colour, 0-7
  bool bold = false;
  bool reverse = false;
  bool blink = false;
};
CellLook LookOf(uint8_t attribute, ColourMode mode);

/// A plain ASCII character that reads like the code page 437 glyph (box lines as - = | +,
/// blocks as #, shades as . : #, arrows as < > ^ v); '?' where there is nothing close.
char AsciiStandIn(uint8_t byte);

}  // namespace talmera
