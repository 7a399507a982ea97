/*
 * Exercises the console model directly: window, cursor, colours, writing, scrolling, key input and
 * whole-screen images. CellAt takes positions on the 80 by 25 screen, whereas MoveCursor and the
 * Window helpers count from the window's top left corner, so with a window at 2,2 the two differ
 * by one. The fixture builds a new console for each test, but steps within a test build on the
 * window, cursor and attribute left by earlier ones.
 */
#include "terminal/console.h"

#include <gtest/gtest.h>

#include "screen_reader.h"

namespace talmera {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Declared before console, which is constructed from it.
  ScriptedKeys keys;
  Console console{keys};
};

TEST_F(ConsoleTest, StartsWholeScreenLightGreyOnBlack) {
  EXPECT_EQ(console.Attribute(), 7);
  EXPECT_EQ(console.WindowLeft(), 1);
  EXPECT_EQ(console.WindowTop(), 1);
  EXPECT_EQ(console.WindowRight(), 80);
  EXPECT_EQ(console.WindowBottom(), 25);
  EXPECT_EQ(console.CellAt(80, 25), (Cell{' ', 7}));
}

TEST_F(ConsoleTest, SetWindowRejectsInvalidRectangles) {
  struct Case {
    int left, top, right, bottom;
  };
  // Each case breaks one rule: an edge below 1, beyond 80 or 25, or a right or bottom edge before
  // its opposite.
  for (const Case& c : {Case{0, 1, 80, 25}, Case{1, 0, 80, 25}, Case{1, 1, 81, 25},
                        Case{1, 1, 80, 26}, Case{10, 1, 9, 25}, Case{1, 10, 80, 9}}) {
    console.SetWindow(2, 2, 79, 24);
    console.MoveCursor(5, 5);
    console.SetWindow(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(console.WindowLeft(), 2);
    EXPECT_EQ(console.WindowBottom(), 24);
    EXPECT_EQ(console.CursorColumn(), 5) << "an ignored window keeps the cursor";
  }
  // A single cell is the smallest valid window. The cursor goes to its corner, screen position
  // 3,4.
  console.SetWindow(3, 4, 3, 4);
  EXPECT_EQ(console.WindowLeft(), 3);
  EXPECT_EQ(console.CursorScreenColumn(), 3);
  EXPECT_EQ(console.CursorScreenRow(), 4);
}

// The low four bits hold the text colour, the next three the background and the top bit blink.
// Colour 28 is 16 + 12, so on blue it gives 0x80 + 0x10 + 0x0C = 0x9C; 256 wraps to colour 0.
TEST_F(ConsoleTest, ColourAndBlinkArithmetic) {
  struct Case {
    int colour;
    uint8_t attribute;  // starting from 7 on blue
  };
  for (const Case& c : {Case{15, 0x1F}, Case{0, 0x10}, Case{28, 0x9C}, Case{16, 0x90},
                        Case{31, 0x9F}, Case{255, 0x9F}, Case{256, 0x10}}) {
    console.SetTextColour(7);
    console.SetBackground(1);
    console.SetTextColour(c.colour);
    EXPECT_EQ(console.Attribute(), c.attribute) << "colour " << c.colour;
  }
  console.SetTextColour(28);
  console.SetBackground(9);  // mod 8: blue
  EXPECT_EQ(console.Attribute(), 0x9C);
  console.SetTextColour(12);
  EXPECT_EQ(console.Attribute(), 0x1C) << "a colour up to 15 turns blink off";
}

TEST_F(ConsoleTest, ClearingUsesTheCurrentAttributeInsideTheWindowOnly) {
  console.SetBackground(1);
  console.SetTextColour(14);
  console.SetWindow(2, 2, 79, 24);
  console.WriteText("xyz");
  console.ClearWindow();
  EXPECT_EQ(console.CellAt(2, 2), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.CellAt(79, 24), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.CellAt(1, 1), (Cell{' ', 7}));
  EXPECT_EQ(console.CellAt(80, 25), (Cell{' ', 7}));
  EXPECT_EQ(console.CursorScreenColumn(), 2);

  // Window row 3 is screen row 4. Clearing from column 3 keeps "ab" and gives the blanks the new
  // black background.
  console.MoveCursor(1, 3);
  console.WriteText("abcdef");
  console.MoveCursor(3, 3);
  console.SetBackground(0);
  console.ClearToLineEnd();
  EXPECT_EQ(WindowText(console, 1, 3, 4), "ab  ");
  EXPECT_EQ(console.CellAt(79, 4).attr, 0x0E);
  EXPECT_EQ(console.CellAt(80, 4).attr, 7) << "the frame column is outside the window";
  EXPECT_EQ(console.CursorColumn(), 3);
}

TEST_F(ConsoleTest, MoveCursorOutsideTheWindowIsIgnored) {
  console.SetWindow(2, 2, 79, 24);
  console.MoveCursor(10, 10);
  // The window is 78 by 23, so 79 and 24 are one step too far. Such a move is dropped, not clamped
  // to the edge.
  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {79, 1}, {1, 24}}) {
    console.MoveCursor(c, r);
    EXPECT_EQ(console.CursorColumn(), 10);
    EXPECT_EQ(console.CursorRow(), 10);
  }
  console.MoveCursor(78, 23);
  EXPECT_EQ(console.CursorScreenColumn(), 79);
  EXPECT_EQ(console.CursorScreenRow(), 24);
}

TEST_F(ConsoleTest, TextWrapsAtTheWindowEdgeAndScrollsTheWindowOnly) {
  console.SetWindow(2, 2, 79, 24);
  console.ClearWindow();
  console.MoveCursor(1, 1);
  console.WriteText("top");
  // Three columns are left from 76 to 78, so "abc" fits and "def" wraps to the last row.
  console.MoveCursor(76, 22);
  console.WriteText("abcdef");
  EXPECT_EQ(WindowText(console, 76, 22, 3), "abc");
  EXPECT_EQ(WindowText(console, 1, 23, 3), "def");
  EXPECT_EQ(console.CellAt(80, 23).ch, ' ') << "nothing is written on the frame";

  // Wrapping on the last row scrolls: "top" leaves the window, and "def" and "ghi" end up in row
  // 22.
  console.MoveCursor(76, 23);
  console.WriteText("ghijk");
  EXPECT_EQ(WindowRow(console, 1), "") << "the window scrolled up one row";
  EXPECT_EQ(WindowText(console, 1, 22, 3), "def");
  EXPECT_EQ(WindowText(console, 76, 22, 3), "ghi");
  EXPECT_EQ(WindowText(console, 1, 23, 2), "jk");
  EXPECT_EQ(console.CellAt(1, 2).attr, 7);

  // A line end on the last row scrolls too, so the cursor stays in row 23.
  console.MoveCursor(5, 23);
  console.WriteLineEnd();
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 23);
  EXPECT_EQ(WindowText(console, 1, 22, 2), "jk");
}

TEST_F(ConsoleTest, WriteNumberAndTheTextLimit) {
  console.WriteNumber(-32768);
  console.WriteText(" ");
  console.WriteNumber(0);
  console.WriteText(" ");
  console.WriteNumber(4000000000LL);
  EXPECT_EQ(ScreenText(console, 1, 1, 19), "-32768 0 4000000000");

  console.MoveCursor(1, 5);
  // Text is cut at 255 characters: 240 fill rows 5 to 7 and 15 go into row 8, leaving the cursor
  // in column 16.
  console.WriteText(std::string(300, 'x'));
  EXPECT_EQ(console.CursorColumn(), 256 - 240);
  EXPECT_EQ(console.CursorRow(), 8);
}

TEST_F(ConsoleTest, KeysWithoutACharacterComeAsZeroThenTheScanCode) {
  keys.Type("a").Extended(72).Type("\r");
  EXPECT_EQ(console.GetKey(), 'a');
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_EQ(console.GetKey(), 72);
  EXPECT_EQ(console.GetKey(), 13);
  EXPECT_EQ(Console::UpperCase('a'), 'A');
  EXPECT_EQ(Console::UpperCase('z'), 'Z');
  // The brace follows z in ASCII, so this guards the upper end of the range.
  EXPECT_EQ(Console::UpperCase('{'), '{');
  EXPECT_EQ(Console::UpperCase(0xE4), 0xE4);
}

TEST_F(ConsoleTest, ShowScreenImageKeepsWindowCursorAndAttribute) {
  std::array<uint8_t, ScreenImageBytes> image{};
  // An image holds a character and an attribute byte per cell, row by row. Cell 1,1 lies outside
  // the window set below, yet the image must reach it.
  for (std::size_t i = 0; i < image.size(); i += 2) {
    image[i] = 'A' + static_cast<uint8_t>(i / 2 % 26);
    image[i + 1] = 0x4F;
  }
  console.SetWindow(2, 2, 79, 24);
  console.MoveCursor(3, 3);
  console.ShowScreenImage(image);
  EXPECT_EQ(console.CellAt(1, 1), (Cell{'A', 0x4F}));
  EXPECT_EQ(console.CellAt(80, 25).ch, 'A' + (80 * 25 - 1) % 26);
  EXPECT_EQ(console.CursorColumn(), 3);
  EXPECT_EQ(console.WindowLeft(), 2);
  EXPECT_EQ(console.Attribute(), 7);
}

}  // namespace
}  // namespace talmera
