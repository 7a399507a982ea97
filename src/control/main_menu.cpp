/*
 * Draws the list of commands, then reads keys until one of them fits, and leaves its upper-case
 * letter in menuChoice for the caller to act on.
 */
#include "control/main_menu.h"

#include <array>
#include <string_view>

#include "control/prompts.h"

namespace talmera {

namespace {

// The keys stand in the order of CommandLines, each the first letter of its row; a new command has
// to go into both.
constexpr std::string_view CommandKeys = "ACEFHMRSQW";

constexpr std::array<std::string_view, 10> CommandLines = {
    "A - Global User AC flag settings",
    "C - Global User Clear-Screen Toggle",
    "E - Global Full Screen Editor Toggle",
    "F - Global User AR flag settings",
    "H - Global User Hotkey Toggle",
    "M - Global User Mailbox Open/Close Toggle",
    "R - Reset all settings to UNCHANGED",
    "S - Global User Screen Pause Toggle",
    "Q - Quit to DOS",
    "W - Write new user list to disk (You MUST do this to save changes)",
};

}  // namespace

void ShowMainMenu(Console& console, uint8_t& menuChoice) {
  console.SetTextColour(WhiteColour);
  console.SetBackground(1);
  console.ClearWindow();
  console.SetTextColour(TitleColour);
  WriteAt(console, 31, 2, "TALMERA MAIN MENU");
  console.SetTextColour(WhiteColour);
  WriteAt(console, 20, 4, "Enter the option you wish to configure");
  console.SetTextColour(OptionColour);
  for (std::size_t i = 0; i < CommandLines.size(); ++i) {
    WriteAt(console, 10, 6 + static_cast<int>(i), CommandLines[i]);
  }
  console.SetTextColour(WhiteColour);
  for (;;) {
    WriteAt(console, 28, 20, "Enter your choice");
    menuChoice = Console::UpperCase(console.GetKey());
    // A key that is no command changes nothing on the screen: the loop writes the same question in
    // the same place.
    if (menuChoice != 0 && CommandKeys.find(static_cast<char>(menuChoice)) != CommandKeys.npos) {
      return;
    }
  }
}

}  // namespace talmera
