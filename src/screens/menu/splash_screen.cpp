/*
 * Builds the start-up picture from two tables, one of text rows and one of coloured rectangles,
 * and shows it until a key arrives. The result is one array of character and attribute pairs,
 * built on the first request and shared by later ones. Showing it leaves the text window narrowed
 * to the inside of the frame, so later window coordinates count from there.
 */
#include "screens/menu/splash_screen.h"

#include <string_view>

#include "screens/kit/colours.h"

namespace talmera {

namespace {

// The picture as it looks, row by row; every glyph is one of the PC character set.
constexpr std::array<std::string_view, ScreenRows> SplashRows = {
    "╔═══════════════════════█=QUENDRIX= TALMERA USERS EDIT ════════════════════════╗",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                            -= Q U E N D R I X =-                             ║",
    "║                                                                              ║",
    "║                         ╒═══════════════════════════╕                        ║",
    "║                         │  bulk  user  maintenance  │                        ║",
    "║                         ╘═══════════════════════════╛                        ║",
    "║            ▀▀█▀▀   ▄▀▀▀▄   █       █▄ ▄█   █▀▀▀▀   █▀▀▀▄   ▄▀▀▀▄             ║",
    "║              █     █▀▀▀█   █       █ ▀ █   █▀▀▀    █▀▀▀▄   █▀▀▀█             ║",
    "║              ▀     ▀   ▀   ▀▀▀▀▀   ▀   ▀   ▀▀▀▀▀   ▀   ▀   ▀   ▀             ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                 version 2.0                                  ║",
    "║                  The sysop's bulk user editor for Quendrix                   ║",
    "║             AR flags, AC flags and user settings, for every user             ║",
    "║                     Made by the Talmera team for sysops                      ║",
    "║                 Nothing is written until you choose W and Y.                 ║",
    "║                 Keep a backup of USERS.DAT before you write.                 ║",
    "║                  Run Talmera from your main BBS directory.                   ║",
    "║                                                                              ║",
    "║                           Press any key to continue                          ║",
    "║                         Talmera - a Quendrix companion                       ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};

// Attributes by region: screen rows and columns, 1-based and inclusive. Later regions win;
// the inside starts white on black.
struct ColourRegion {
  int top, bottom, left, right;
  uint8_t attribute;
};

// The order matters. The first entry paints the whole screen in the frame's colours, and the
// second repaints rows 2 to 24 and columns 2 to 79, which leaves a border one cell wide. The
// entries after that recolour parts of the border's top row or of the inside.
constexpr std::array<ColourRegion, 13> SplashColours = {{
    {1, 25, 1, 80, Attribute(LightCyanColour, BlueColour)},      // frame
    {2, 24, 2, 79, Attribute(WhiteColour, BlackColour)},         // inside
    {1, 1, 25, 25, Attribute(BlueColour, BlackColour)},          // block breaking the frame
    {1, 1, 26, 36, Attribute(LightGreenColour, BlueColour)},     // host name
    {1, 1, 37, 55, Attribute(YellowColour, BlueColour)},         // program name
    {5, 5, 30, 50, Attribute(WhiteColour, BlackColour)},         // letter-spaced host name
    {7, 9, 27, 55, Attribute(LightRedColour, BlackColour)},      // box logo
    {10, 12, 14, 66, Attribute(YellowColour, BlackColour)},      // block logo
    {15, 15, 35, 45, Attribute(LightCyanColour, BlackColour)},   // version
    {16, 18, 2, 79, Attribute(CyanColour, BlackColour)},         // credit lines
    {19, 21, 19, 62, Attribute(LightGreyColour, BlackColour)},   // notice
    {23, 23, 29, 53, Attribute(LightGreenColour, BlackColour)},  // press any key
    {24, 24, 27, 56, Attribute(DarkGreyColour, BlackColour)},    // closing line
}};

// Works in two passes, characters first and attributes second. Cells are counted row by row from
// 0, and each takes two bytes: the character at 2 * cell and the attribute right after it.
std::array<uint8_t, ScreenImageBytes> BuildSplashImage() {
  std::array<uint8_t, ScreenImageBytes> image{};
  for (int row = 0; row < ScreenRows; ++row) {
    // The table rows are UTF-8, where a box-drawing glyph takes three bytes, so a row must become
    // one byte per cell before it can be indexed by column. A row with a glyph outside the PC
    // character set turns into an empty string and is drawn as 80 blanks.
    const std::string bytes = CellBytesOf(SplashRows[static_cast<std::size_t>(row)]).value_or("");
    for (int column = 0; column < ScreenColumns; ++column) {
      const auto cell = static_cast<std::size_t>(row * ScreenColumns + column);
      // A row that converts to fewer than 80 bytes is filled up with blanks; bytes beyond the 80th
      // are not read.
      image[2 * cell] = column < static_cast<int>(bytes.size())
                            ? static_cast<uint8_t>(bytes[static_cast<std::size_t>(column)])
                            : ' ';
    }
  }
  // The first region covers the full screen, so no cell keeps the attribute 0 it was initialised
  // with.
  for (const ColourRegion& region : SplashColours) {
    for (int row = region.top; row <= region.bottom; ++row) {
      for (int column = region.left; column <= region.right; ++column) {
        // Regions count from 1 and the array from 0: row 5, column 30 is cell 4 * 80 + 29 = 349,
        // and its attribute is byte 699.
        image[2 * static_cast<std::size_t>((row - 1) * ScreenColumns + column - 1) + 1] =
            region.attribute;
      }
    }
  }
  return image;
}

}  // namespace

const std::array<uint8_t, ScreenImageBytes>& SplashImage() {
  // Initialised on the first call and kept until the program exits, so callers may hold on to the
  // reference.
  static const std::array<uint8_t, ScreenImageBytes> image = BuildSplashImage();
  return image;
}

void ShowSplashScreen(Console& console) {
  console.ClearWindow();
  console.ShowScreenImage(SplashImage());
  // The image ignores the window and fills the screen; with the window set inside the frame, a
  // later ClearWindow leaves the frame standing.
  console.SetWindow(2, 2, 79, 24);
  // Window position (53, 22) is screen column 54, row 23, the cell just after the "Press any key
  // to continue" text.
  console.MoveCursor(53, 22);
  console.GetKey();
}

}  // namespace talmera
