/*
 * Decides whether a request to quit goes through at once or needs a confirmation first.
 */
#include "screens/menu/exit_screen.h"

#include <array>

#include "screens/kit/prompts.h"
#include "screens/kit/screen_lines.h"

namespace talmera {

namespace {
constexpr std::array<ScreenLine, 2> ExitScreen = {{
    {34, 2, TitleColour, "EXIT TO DOS"},
    {12, 12, WhiteColour, "You did not write the user configurations to disk.  Do"},
}};
}  // namespace

// A changesWritten of 0 means that something is unwritten. After an N quitRequested is left
// untouched, and the caller's menu loop goes on.
void ConfirmExit(Console& console, uint8_t changesWritten, uint8_t& quitRequested) {
  if (changesWritten != 0) {
    quitRequested = 1;
    return;
  }
  DrawScreen(console, ExitScreen);
  if (AskYesNo(console, 12, 13, "you STILL wish to quit, and lose all your changes? y/n") == 'Y') {
    quitRequested = 1;
  }
}

}  // namespace talmera
