// The AC flag editor: the 14 AC flags, toggled by their keys, the asterisk stored last.
#include <array>

#include "model/flags.h"
#include "screens/editors/flag_editor.h"
#include "screens/kit/flag_lines.h"

namespace talmera {

namespace {

// Lets AC flags be picked and then asks how they are to be applied. Two constant screens and the
// values in AcEditor describe the layout, and RunFlagEditor does the work; it is handed one
// callback that draws the flag line and one that turns a key into a toggled byte. Selections go
// straight into the caller's array, so a toggle stands as soon as its key is pressed.
constexpr std::string_view AcTitle = "GLOBAL USER AC FLAG SETTING";

// Each help line: the left entry filled with blanks to 33 characters, the right one after it.
constexpr std::array<ScreenLine, 11> AcFirstScreen = {{
    {26, 2, TitleColour, AcTitle},
    {13, 4, WhiteColour, "Please enter the flags you wish to change for ALL users"},
    {13, 5, WhiteColour, "and press <Return> when you're done. "},
    {20, 7, WhiteColour, "Here are the AC flags you may set:"},
    {10, 9, OptionColour, "L - Limit 1 call per day         C - No sysop Paging"},
    {10, 10, OptionColour, "V - Posts are unvalidated        U - Can't list users"},
    {10, 11, OptionColour, "A - Can't post Auto-Message      * - Can't post anonymously"},
    {10, 12, OptionColour, "P - Can't post messages          E - Can't send E-mail"},
    {10, 13, OptionColour, "K - Can't vote                   M - Force mail deletion"},
    {10, 14, OptionColour, "1 - No UL/DL ratio               2 - No post/call ratio"},
    {10, 15, OptionColour, "3 - No file point checking       4 - Protected from deletion"},
}};

// The entry at row 4 has no text: LineShows::FlagLine makes DrawScreen call the editor's drawing
// callback there instead. The first screen needs no such entry, since the toggle loop draws the
// line itself at (31, 17), the two numbers in AcEditor. The lowest line here is at row 18, which
// keeps clear of the choice prompt at row 20, its echo at row 22 and the question at row 23.
constexpr std::array<ScreenLine, 11> AcModeScreen = {{
    {26, 2, TitleColour, AcTitle},
    {32, 4, WhiteColour, {}, false, LineShows::FlagLine},
    {12, 6, WhiteColour, "  Now you must tell me HOW I should set these flags:"},
    {5, 8, OptionColour, "  0 - Do not change AC flag settings at all - quit to main menu."},
    {5, 10, OptionColour, "  1 - Toggle selected flags ON for each user, leave all other flags"},
    {5, 11, OptionColour, "      set the way they are currently."},
    {5, 13, OptionColour, "  2 - Toggle selected flags OFF for each user, leave all other flags"},
    {5, 14, OptionColour, "      set the way they are currently."},
    {5, 16, OptionColour, "  3 - Toggle the flags that are set ON, and those that are not set OFF"},
    {5, 17, OptionColour, "      for every user - ie, EVERY USER will have EXACTLY the flag"},
    {5, 18, OptionColour, "      configuration shown above - NO exeptions! (except sysop)"},
}};

// A key other than Y or N at this confirmation only asks the question again.
constexpr FlagEditorScreens AcEditor = {AcFirstScreen,
                                        31,
                                        17,
                                        AcModeScreen,
                                        "Are you SURE this what you want? y/n",
                                        OtherKeyAtConfirmation::Ignored};

}  // namespace

// Confirming mode 0 stores 0 in acMode but does not undo the toggles made in acSelected.
void EditAcFlags(Console& console, std::array<uint8_t, AcFlagCount>& acSelected, FlagMode& acMode,
                 uint8_t& changesWritten) {
  RunFlagEditor(
      console, AcEditor, [&](Console& c) { WriteAcFlagLine(c, acSelected); },
      [&](uint8_t key) {
        // The condition tests whether a position was found, not its value, so the flag at position
        // 0 toggles too. Enter also arrives here, because the loop passes it on before it stops;
        // it is no AC flag and changes nothing.
        if (const auto i = FlagIndex(AcFlags, static_cast<char>(key))) {
          ToggleSelection(acSelected[*i]);
        }
      },
      acMode, changesWritten);
}

}  // namespace talmera
