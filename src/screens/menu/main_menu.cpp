#include "screens/menu/main_menu.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "model/settings.h"
#include "screens/kit/prompts.h"

namespace talmera {

namespace {

/// The commands that are not on/off settings; each line's first character is its key.
constexpr std::array<std::string_view, 3> OtherCommandLines = {
    "A - Global User AC flag settings",
    "F - Global User AR flag settings",
    "R - Reset all settings to UNCHANGED",
};
/// The two that end the list, below the others.
constexpr std::array<std::string_view, 2> ClosingCommandLines = {
    "Q - Quit to DOS",
    "W - Write new user list to disk (You MUST do this to save changes)",
};

/// The menu's lines: the settings and the other commands in the order of their keys, then
/// the closing two.
const std::vector<std::string_view>& CommandLines() {
  static const std::vector<std::string_view> lines = [] {
    std::vector<std::string_view> all(OtherCommandLines.begin(), OtherCommandLines.end());
    for (const OnOffSetting& setting : OnOffSettings) all.push_back(setting.menuLine);
    std::sort(all.begin(), all.end(),
              [](std::string_view a, std::string_view b) { return a.front() < b.front(); });
    all.insert(all.end(), ClosingCommandLines.begin(), ClosingCommandLines.end());
    return all;
  }();
  return lines;
}

bool IsCommandKey(uint8_t key) {
  const auto& lines = CommandLines();
  return std::any_of(lines.begin(), lines.end(), [key](std::string_view line) {
    return static_cast<uint8_t>(line.front()) == key;
  });
}

}  // namespace

void ShowMainMenu(Console& console, uint8_t& menuChoice) {
  console.SetTextColour(WhiteColour);
  console.SetBackground(MenuBackground);
  console.ClearWindow();
  console.SetTextColour(TitleColour);
  WriteAt(console, 31, 2, "TALMERA MAIN MENU");
  console.SetTextColour(WhiteColour);
  WriteAt(console, 20, 4, "Enter the option you wish to configure");
  console.SetTextColour(OptionColour);
  const auto& lines = CommandLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    WriteAt(console, 10, 6 + static_cast<int>(i), lines[i]);
  }
  console.SetTextColour(WhiteColour);
  for (;;) {
    WriteAt(console, 28, 20, "Enter your choice");
    menuChoice = Console::UpperCase(console.GetKey());
    if (menuChoice != 0 && IsCommandKey(menuChoice)) return;
  }
}

}  // namespace talmera
