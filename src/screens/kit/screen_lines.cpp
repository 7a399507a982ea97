/*
 * Draws a table of screen lines in order, each at its own place and in its own colour, so a later
 * line overwrites an earlier one where they overlap.
 */
#include "screens/kit/screen_lines.h"

#include "screens/kit/prompts.h"

namespace talmera {

void DrawScreen(Console& console, std::span<const ScreenLine> lines,
                const std::function<void(Console&)>& flagLine) {
  console.ClearWindow();
  for (const ScreenLine& line : lines) {
    console.SetTextColour(line.colour);
    console.MoveCursor(line.column, line.row);
    if (line.shows == LineShows::FlagLine) {
      // Calling an empty std::function would throw; without a callback the entry draws nothing.
      if (flagLine) flagLine(console);
    } else {
      console.WriteText(line.text);
    }
    if (line.lineEnd) console.WriteLineEnd();
  }
  console.SetTextColour(WhiteColour);
}

}  // namespace talmera
