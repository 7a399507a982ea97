/*
 * Lets the program quit at once when changesWritten is nonzero, and otherwise only after a Y to a
 * warning about losing the changes.
 */
#include "control/exit_screen.h"

#include "screens/prompts.h"

namespace talmera {

void ConfirmExit(Console& console, uint8_t changesWritten, uint8_t& quitRequested) {
  if (changesWritten != 0) {
    quitRequested = 1;
    return;
  }
  console.ClearWindow();
  console.SetTextColour(TitleColour);
  WriteAt(console, 34, 2, "EXIT TO DOS");
  console.SetTextColour(WhiteColour);
  WriteAt(console, 12, 12, "You did not write the user configurations to disk.  Do");
  // Any other answer leaves quitRequested as it was.
  if (AskYesNo(console, 12, 13, "you STILL wish to quit, and lose all your changes? y/n") == 'Y') {
    quitRequested = 1;
  }
}

}  // namespace talmera
