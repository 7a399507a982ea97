// The AR flag editor: the 27 AR flags '@' and 'A' to 'Z', toggled by their own characters.
#include <array>

#include "model/flags.h"
#include "screens/editors/flag_editor.h"
#include "screens/kit/flag_lines.h"

namespace talmera {

namespace {

// Supplies the AR group's screens, texts and callbacks to RunFlagEditor, which runs both the
// toggling and the choice of mode. The callbacks work on the caller's selection array by
// reference, so the flag line drawn before each key shows the toggles made so far.
constexpr std::string_view ArTitle = "GLOBAL USER AR FLAG SETTINGS";

constexpr std::array<ScreenLine, 4> ArFirstScreen = {{
    {26, 2, TitleColour, ArTitle},
    {13, 5, WhiteColour, "Please enter the flags you wish to give to ALL users"},
    {13, 6, WhiteColour, "and press <Return> when you're done. "},
    {17, 8, WhiteColour, "Remember, AR flags are characters A - Z and @"},
}};

// Row 4 is filled by the drawing callback, not by a text. The entries marked true get a line end
// after them; the next text is not shifted by it, since DrawScreen places each line by its own
// column and row.
constexpr std::array<ScreenLine, 9> ArModeScreen = {{
    {26, 2, TitleColour, ArTitle},
    {27, 4, WhiteColour, {}, false, LineShows::FlagLine},
    {15, 6, WhiteColour, "Now you must tell me HOW I should set these flags:"},
    {10, 8, OptionColour, "0 - Do not change AR flag settings at all - quit to main menu."},
    {10, 10, OptionColour, "1 - Only toggle SELECTED flags ON for each user.", true},
    {10, 12, OptionColour, "2 - Only toggle SELECTED flags OFF for each user.", true},
    {10, 14, OptionColour, "3 - Toggle SELECTED flags ON, and UNSELECTED flags OFF", true},
    {10, 15, OptionColour, "    for every user - ie, EVERY USER will have EXACTLY the flag", true},
    {10, 16, OptionColour, "    configuration shown above - NO exeptions! (except sysop)", true},
}};

// A key other than Y or N at this confirmation goes back to the choice prompt.
constexpr FlagEditorScreens ArEditor = {ArFirstScreen,
                                        27,
                                        16,
                                        ArModeScreen,
                                        "Are you sure this is what you want? y/n ",
                                        OtherKeyAtConfirmation::AsksChoice};

}  // namespace

// With AsksChoice, typing 2 and then X leaves 2 in arMode but unconfirmed: the choice prompt
// returns without a redraw, and a digit has to be typed again before a Y can count.
void EditArFlags(Console& console, std::array<uint8_t, ArFlagCount>& arSelected, FlagMode& arMode,
                 uint8_t& changesWritten) {
  RunFlagEditor(
      console, ArEditor, [&](Console& c) { WriteArFlagLine(c, arSelected); },
      [&](uint8_t key) {
        // The key comes upper-cased: a typed b arrives as 'B', and its byte goes from 0 to 1, then
        // back to 0 at the next b.
        if (const auto i = FlagIndex(ArFlags, static_cast<char>(key))) {
          ToggleSelection(arSelected[*i]);
        }
      },
      arMode, changesWritten);
}

}  // namespace talmera
