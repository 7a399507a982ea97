// The on/off settings: one row each, holding everything any part of the program knows of it
// (its menu line, its screen's texts, its pending choice, where the record keeps it, the
// confirmation's words, and its names on the command line). A new setting is one more row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "model/pending_changes.h"
#include "model/user_record.h"

namespace talmera {

/// The texts and columns of a setting's screen. The rows are fixed: title on 2, prompt line
/// on 4, options 0, 1 and 2 on 6, 8 and 10.
struct SettingScreenTexts {
  std::string_view title;
  std::string_view prompt;
  std::string_view option1;
  std::string_view option2;
  int titleColumn;
  int promptColumn;
  int optionColumn;
  std::string_view echo;
};

struct OnOffSetting {
  /// The main menu's line; its first character is the command key.
  std::string_view menuLine;
  SettingScreenTexts screen;
  SwitchChoice PendingChanges::*choice;
  BitSetField field;
  int element;
  /// Whether the element present means choice 1 (on; for the mailbox, open, whose element
  /// present means closed).
  bool presentMeansChoiceOne;
  /// The confirmation screen: its row, label, and the word for choices 0, 1 and 2.
  int confirmRow;
  std::string_view confirmLabel;
  std::array<std::string_view, 3> confirmWords;
  /// The command line: option name, list column title, CSV and JSON field name, the words
  /// for choice 1 and 2, and the summary's name for the count of records at choice 1.
  std::string_view optionName;
  std::string_view columnTitle;
  std::string_view fieldName;
  std::array<std::string_view, 2> valueWords;
  std::string_view summaryName;
};

/// In the order the change rules apply them, which is also the menu's order.
inline constexpr std::array<OnOffSetting, 5> OnOffSettings = {{
    {"C - Global User Clear-Screen Toggle",
     {"SET CLEAR-SCREEN TOGGLE FOR ALL USERS", "Choose the Clear Screen setting for EVERY user:",
      "1 - Set each user's Clear Screen Toggle to ON",
      "2 - Set each user's Clear Screen Toggle to OFF", 21, 17, 12, "You chose "},
     &PendingChanges::clearScreen,
     OptionFlagsField,
     7,
     true,
     14,
     "Clear Screen",
     {"UNCHANGED", "ON", "OFF"},
     "clear-screen",
     "CLS",
     "clear_screen",
     {"on", "off"},
     "clear_screen"},
    {"E - Global Full Screen Editor Toggle",
     {"SET FULL SCREEN EDITOR TOGGLE FOR ALL USERS", "Choose the Editor setting for EVERY user:",
      "1 - Set each user's Full Screen Editor Toggle to ON",
      "2 - Set each user's Full Screen Editor Toggle to OFF", 18, 19, 10, "You chose "},
     &PendingChanges::fullScreenEditor,
     OptionFlagsField,
     9,
     true,
     15,
     "Full Screen Editor",
     {"UNCHANGED", "ON", "OFF"},
     "fs-editor",
     "FSE",
     "fs_editor",
     {"on", "off"},
     "fs_editor"},
    {"H - Global User Hotkey Toggle",
     {"SET HOTKEY TOGGLE FOR ALL USERS",
      "Choose the Hotkey setting for EVERY user:", "1 - Set each user's Hotkeys to ON",
      "2 - Set each user's Hotkeys to OFF", 22, 18, 10, "You chose "},
     &PendingChanges::hotKeys,
     AcFlagsField,
     11,
     true,
     17,
     "HotKeys",
     {"UNCHANGED", "ON", "OFF"},
     "hotkeys",
     "HOT",
     "hotkeys",
     {"on", "off"},
     "hotkeys"},
    {"M - Global User Mailbox Open/Close Toggle",
     {"SET MAILBOXES ON/OFF FOR ALL USERS",
      "Choose the Mailbox setting for EVERY user:", "1 - Set each user's Mailboxes to ON",
      "2 - Set each user's Mailboxes to OFF", 22, 18, 12, "You chose "},
     &PendingChanges::mailbox,
     AcFlagsField,
     19,
     false,
     16,
     "Mailbox",
     {"UNCHANGED", "OPEN", "CLOSED"},
     "mailbox",
     "MBX",
     "mailbox",
     {"open", "closed"},
     "mailbox_open"},
    {"S - Global User Screen Pause Toggle",
     {"SET SCREEN PAUSE ON/OFF FOR ALL USERS",
      "Choose the Screen Pause setting for EVERY user:", "1 - Set each user's Screen Pause to ON",
      "2 - Set each user's Screen Pause to OFF", 21, 16, 10, "You chose: "},
     &PendingChanges::screenPause,
     AcFlagsField,
     13,
     true,
     18,
     "Screen Pausing",
     {"UNCHANGED", "ON", "OFF"},
     "screen-pause",
     "PAU",
     "screen_pause",
     {"on", "off"},
     "screen_pause"},
}};

/// The setting's command key on the main menu.
constexpr char MenuKey(const OnOffSetting& setting) { return setting.menuLine.front(); }

/// The setting whose menu key is `key`, if any.
constexpr const OnOffSetting* SettingWithKey(char key) {
  for (const OnOffSetting& setting : OnOffSettings) {
    if (MenuKey(setting) == key) return &setting;
  }
  return nullptr;
}

/// Whether the record has the setting at choice 1 (on; for the mailbox, open).
bool HasChoiceOne(std::span<const uint8_t, UserRecordSize> record, const OnOffSetting& setting);

}  // namespace talmera
