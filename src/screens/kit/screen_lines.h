// A screen as data: the texts it writes after its clear, each at its place and in its colour.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "terminal/console.h"

namespace talmera {

/// What a screen line shows: a fixed text, or the flag line of the editor drawing it.
enum class LineShows { Text, FlagLine };

/// One text of a screen at window position (column, row), written in `colour`, with a line
/// end after it when `lineEnd` is set.
struct ScreenLine {
  int column;
  int row;
  int colour;
  std::string_view text;
  bool lineEnd = false;
  LineShows shows = LineShows::Text;
};

/// Clears the window, writes every line in order (a FlagLine entry through `flagLine`, at its
/// place and in its colour) and leaves the colour white, where the screen's prompts follow.
void DrawScreen(Console& console, std::span<const ScreenLine> lines,
                const std::function<void(Console&)>& flagLine = {});

}  // namespace talmera
