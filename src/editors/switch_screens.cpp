/*
 * Runs the on/off setting screens through one routine, EditSwitch, which takes its texts and
 * columns from a SwitchScreen row. Each public Edit function only pairs its row with the caller's
 * field. EditSwitch draws, asks and redraws until the choice is confirmed, and then passes the
 * field on so that changesWritten can follow from it.
 */
#include "editors/switch_screens.h"

#include <array>

#include "control/prompts.h"
#include "editors/screen_lines.h"

namespace talmera {

namespace {

// Shared by all five screens, as the option that leaves a setting alone reads the same on each.
constexpr std::string_view NoChangeOption =
    "0 - Don't change anything - just return to main menu.";
constexpr std::string_view SwitchQuestion = "Are you SURE this is what you want? y/n";
// The keys taken as a choice; they must match the numbers that begin the option texts.
constexpr std::string_view SwitchDigits = "012";

// The numbers are the title, prompt and option columns, in that order: here the title starts at
// 21, the prompt at 17 and the options at 12.
constexpr SwitchScreen ClearScreenScreen = {
    "SET CLEAR-SCREEN TOGGLE FOR ALL USERS",
    "Choose the Clear Screen setting for EVERY user:",
    "1 - Set each user's Clear Screen Toggle to ON",
    "2 - Set each user's Clear Screen Toggle to OFF",
    21, 17, 12, "You chose "};

constexpr SwitchScreen FullScreenEditorScreen = {
    "SET FULL SCREEN EDITOR TOGGLE FOR ALL USERS",
    "Choose the Editor setting for EVERY user:",
    "1 - Set each user's Full Screen Editor Toggle to ON",
    "2 - Set each user's Full Screen Editor Toggle to OFF",
    18, 19, 10, "You chose "};

constexpr SwitchScreen HotKeysScreen = {
    "SET HOTKEY TOGGLE FOR ALL USERS",
    "Choose the Hotkey setting for EVERY user:",
    "1 - Set each user's Hotkeys to ON",
    "2 - Set each user's Hotkeys to OFF",
    22, 18, 10, "You chose "};

constexpr SwitchScreen MailboxScreen = {
    "SET MAILBOXES ON/OFF FOR ALL USERS",
    "Choose the Mailbox setting for EVERY user:",
    "1 - Set each user's Mailboxes to ON",
    "2 - Set each user's Mailboxes to OFF",
    22, 18, 12, "You chose "};

// The one echo with a colon; the other four rows use "You chose ".
constexpr SwitchScreen ScreenPauseScreen = {
    "SET SCREEN PAUSE ON/OFF FOR ALL USERS",
    "Choose the Screen Pause setting for EVERY user:",
    "1 - Set each user's Screen Pause to ON",
    "2 - Set each user's Screen Pause to OFF",
    21, 16, 10, "You chose: "};

}  // namespace

void EditSwitch(Console& console, const SwitchScreen& screen, SwitchChoice& field,
                uint8_t& changesWritten) {
  // Built once, since a redraw shows the same five lines.
  const std::array<ScreenLine, 5> lines = {{
      {screen.titleColumn, 2, TitleColour, screen.title},
      {screen.promptColumn, 4, WhiteColour, screen.prompt},
      {screen.optionColumn, 6, OptionColour, NoChangeOption},
      {screen.optionColumn, 8, OptionColour, screen.option1},
      {screen.optionColumn, 10, OptionColour, screen.option2},
  }};
  // There is no way out but a Y, so leaving without a change means choosing 0 and confirming it.
  do {
    DrawScreen(console, lines);
  } while (AskNumberedChoice(console, SwitchDigits, screen.echo, SwitchQuestion, field,
                             OtherKeyAtConfirmation::Ignored) != 'Y');
  // Reached only with a confirmed choice. A 1 or 2 clears changesWritten, so that ConfirmExit
  // warns before quitting; a 0 leaves it as it was.
  NoteConfirmedChoice(field, changesWritten);
}

void EditClearScreen(Console& console, SwitchChoice& clearScreen, uint8_t& changesWritten) {
  EditSwitch(console, ClearScreenScreen, clearScreen, changesWritten);
}

void EditFullScreenEditor(Console& console, SwitchChoice& fullScreenEditor,
                          uint8_t& changesWritten) {
  EditSwitch(console, FullScreenEditorScreen, fullScreenEditor, changesWritten);
}

void EditHotKeys(Console& console, SwitchChoice& hotKeys, uint8_t& changesWritten) {
  EditSwitch(console, HotKeysScreen, hotKeys, changesWritten);
}

void EditMailbox(Console& console, SwitchChoice& mailbox, uint8_t& changesWritten) {
  EditSwitch(console, MailboxScreen, mailbox, changesWritten);
}

void EditScreenPause(Console& console, SwitchChoice& screenPause, uint8_t& changesWritten) {
  EditSwitch(console, ScreenPauseScreen, screenPause, changesWritten);
}

}  // namespace talmera
