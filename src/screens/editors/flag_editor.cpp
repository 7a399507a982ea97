/*
 * Runs the two stages of a flag editor, each repeated until its question gets a Y. The caller's
 * callbacks hold the selection, so this code never sees the flags themselves.
 */
#include "screens/editors/flag_editor.h"

namespace talmera {

namespace {
constexpr std::string_view FlagsQuestion = "Are you SURE the flags are set the way you want? y/n";
constexpr std::string_view ModeDigits = "0123";
constexpr std::string_view ModeEcho = "You chose: ";
}  // namespace

void ToggleSelection(uint8_t& selected) { selected = selected == 1 ? 0 : 1; }

void RunFlagEditor(Console& console, const FlagEditorScreens& screens,
                   const std::function<void(Console&)>& drawLine,
                   const std::function<void(uint8_t)>& toggle, FlagMode& mode,
                   uint8_t& changesWritten) {
  // An N draws the screen again but keeps the toggles, so the selection is corrected rather than
  // started over.
  do {
    DrawScreen(console, screens.firstScreen);
    RunToggleLoop(console, screens.toggleLineColumn, screens.toggleLineRow, drawLine, toggle);
  } while (AskYesNo(console, 12, 23, FlagsQuestion) != 'Y');

  // Each digit typed overwrites mode at once; a refused one stays there until the next digit, and
  // the value left by the confirmed pass is what counts below.
  do {
    DrawScreen(console, screens.modeScreen, drawLine);
  } while (AskNumberedChoice(console, ModeDigits, ModeEcho, screens.modeQuestion, mode,
                             screens.otherKeyAtModeQuestion) != 'Y');
  NoteConfirmedChoice(mode, changesWritten);
}

}  // namespace talmera
