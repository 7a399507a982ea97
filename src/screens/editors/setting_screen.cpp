/*
 * Builds one on/off setting's screen from its table row and repeats it until the choice is
 * confirmed. The choice goes directly into the caller's field.
 */
#include "screens/editors/setting_screen.h"

#include <array>

#include "screens/kit/prompts.h"
#include "screens/kit/screen_lines.h"

namespace talmera {

namespace {

constexpr std::string_view NoChangeOption = "0 - Don't change anything - just return to main menu.";
constexpr std::string_view SwitchQuestion = "Are you SURE this is what you want? y/n";
constexpr std::string_view SwitchDigits = "012";

}  // namespace

void EditSwitch(Console& console, const OnOffSetting& setting, SwitchChoice& field,
                uint8_t& changesWritten) {
  const SettingScreenTexts& screen = setting.screen;
  // Built on each call because the texts and columns differ by row; the lines hold views of the
  // row's texts, not copies.
  const std::array<ScreenLine, 5> lines = {{
      {screen.titleColumn, 2, TitleColour, screen.title},
      {screen.promptColumn, 4, WhiteColour, screen.prompt},
      {screen.optionColumn, 6, OptionColour, NoChangeOption},
      {screen.optionColumn, 8, OptionColour, screen.option1},
      {screen.optionColumn, 10, OptionColour, screen.option2},
  }};
  // There is no way out without a Y. Choosing 0 is the way to leave, and it also replaces an
  // earlier choice: a field of 2 becomes 0.
  do {
    DrawScreen(console, lines);
  } while (AskNumberedChoice(console, SwitchDigits, screen.echo, SwitchQuestion, field,
                             OtherKeyAtConfirmation::Ignored) != 'Y');
  NoteConfirmedChoice(field, changesWritten);
}

}  // namespace talmera
