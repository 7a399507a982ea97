/*
 * Asks for confirmation, passes the pending changes and the run state on to be reset if the answer
 * is Y, then swaps the question for the outcome and waits for a key.
 */
#include "screens/menu/reset_screen.h"

#include <array>

#include "screens/kit/prompts.h"
#include "screens/kit/screen_lines.h"

namespace talmera {

namespace {
constexpr std::array<ScreenLine, 1> ResetScreen = {{{31, 2, TitleColour, "RESET ALL SETTINGS"}}};
}  // namespace

void ResetAllSettings(Console& console, PendingChanges& pending, RunState& run) {
  DrawScreen(console, ResetScreen);
  const uint8_t answer =
      AskYesNo(console, 17, 8, "Are you SURE you want to reset ALL settings? y/n");
  if (answer == 'Y') ResetPendingChanges(pending, run);
  // The question stands on this row and is longer than either outcome text, so its ends would show
  // around the new text if the row were not blanked first.
  console.MoveCursor(1, 8);
  console.ClearToLineEnd();
  if (answer == 'Y') {
    WriteAt(console, 18, 8, "All settings have been reset.  Press a key.");
  } else {
    WriteAt(console, 20, 8, "Settings WERE NOT reset.  Press a key.");
  }
  WaitForKey(console);
}

}  // namespace talmera
