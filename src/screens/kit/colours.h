// The colours the screens use, by name: the PC palette's numbers and the roles they play.
#pragma once

#include <cstdint>

namespace talmera {

// The PC palette (not ANSI's order): 0-7 and their bright forms 8-15.
inline constexpr int BlackColour = 0;
inline constexpr int BlueColour = 1;
inline constexpr int CyanColour = 3;
inline constexpr int LightGreyColour = 7;
inline constexpr int DarkGreyColour = 8;
inline constexpr int LightGreenColour = 10;
inline constexpr int LightCyanColour = 11;
inline constexpr int LightRedColour = 12;
inline constexpr int YellowColour = 14;
inline constexpr int WhiteColour = 15;

// Roles.
inline constexpr int TitleColour = YellowColour;
inline constexpr int OptionColour = LightGreenColour;  // option lists and labels
inline constexpr int ErrorColour = LightRedColour;     // error lines
inline constexpr int MenuBackground = BlueColour;
/// A text colour above 15 is the colour 16 below it, blinking.
constexpr int Blinking(int colour) { return colour + 16; }
inline constexpr int AbortColour = Blinking(LightRedColour);  // "Program aborted due to error."

/// A cell attribute: foreground in the low four bits, background above it.
constexpr uint8_t Attribute(int foreground, int background) {
  return static_cast<uint8_t>(foreground | background << 4);
}

}  // namespace talmera
