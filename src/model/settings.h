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
    {
        .menuLine = "C - Global User Clear-Screen Toggle",
        .screen =
            {
                .title = "SET CLEAR-SCREEN TOGGLE FOR ALL USERS",
                .prompt = "Choose the Clear Screen setting for EVERY user:",
                .option1 = "1 - Set each user's Clear Screen Toggle to ON",
                .option2 = "2 - Set each user's Clear Screen Toggle to OFF",
                .titleColumn = 21,
                .promptColumn = 17,
                .optionColumn = 12,
                .echo = "You chose ",
            },
        .choice = &PendingChanges::clearScreen,
        .field = OptionFlagsField,
        .element = 7,
        .presentMeansChoiceOne = true,
        .confirmRow = 14,
        .confirmLabel = "Clear Screen",
        .confirmWords = {"UNCHANGED", "ON", "OFF"},
        .optionName = "clear-screen",
        .columnTitle = "CLS",
        .fieldName = "clear_screen",
        .valueWords = {"on", "off"},
        .summaryName = "clear_screen",
    },
    {
        .menuLine = "E - Global Full Screen Editor Toggle",
        .screen =
            {
                .title = "SET FULL SCREEN EDITOR TOGGLE FOR ALL USERS",
                .prompt = "Choose the Editor setting for EVERY user:",
                .option1 = "1 - Set each user's Full Screen Editor Toggle to ON",
                .option2 = "2 - Set each user's Full Screen Editor Toggle to OFF",
                .titleColumn = 18,
                .promptColumn = 19,
                .optionColumn = 10,
                .echo = "You chose ",
            },
        .choice = &PendingChanges::fullScreenEditor,
        .field = OptionFlagsField,
        .element = 9,
        .presentMeansChoiceOne = true,
        .confirmRow = 15,
        .confirmLabel = "Full Screen Editor",
        .confirmWords = {"UNCHANGED", "ON", "OFF"},
        .optionName = "fs-editor",
        .columnTitle = "FSE",
        .fieldName = "fs_editor",
        .valueWords = {"on", "off"},
        .summaryName = "fs_editor",
    },
    {
        .menuLine = "H - Global User Hotkey Toggle",
        .screen =
            {
                .title = "SET HOTKEY TOGGLE FOR ALL USERS",
                .prompt = "Choose the Hotkey setting for EVERY user:",
                .option1 = "1 - Set each user's Hotkeys to ON",
                .option2 = "2 - Set each user's Hotkeys to OFF",
                .titleColumn = 22,
                .promptColumn = 18,
                .optionColumn = 10,
                .echo = "You chose ",
            },
        .choice = &PendingChanges::hotKeys,
        .field = AcFlagsField,
        .element = 11,
        .presentMeansChoiceOne = true,
        .confirmRow = 17,
        .confirmLabel = "HotKeys",
        .confirmWords = {"UNCHANGED", "ON", "OFF"},
        .optionName = "hotkeys",
        .columnTitle = "HOT",
        .fieldName = "hotkeys",
        .valueWords = {"on", "off"},
        .summaryName = "hotkeys",
    },
    {
        .menuLine = "M - Global User Mailbox Open/Close Toggle",
        .screen =
            {
                .title = "SET MAILBOXES ON/OFF FOR ALL USERS",
                .prompt = "Choose the Mailbox setting for EVERY user:",
                .option1 = "1 - Set each user's Mailboxes to ON",
                .option2 = "2 - Set each user's Mailboxes to OFF",
                .titleColumn = 22,
                .promptColumn = 18,
                .optionColumn = 12,
                .echo = "You chose ",
            },
        .choice = &PendingChanges::mailbox,
        .field = AcFlagsField,
        .element = 19,
        .presentMeansChoiceOne = false,
        .confirmRow = 16,
        .confirmLabel = "Mailbox",
        .confirmWords = {"UNCHANGED", "OPEN", "CLOSED"},
        .optionName = "mailbox",
        .columnTitle = "MBX",
        .fieldName = "mailbox",
        .valueWords = {"open", "closed"},
        .summaryName = "mailbox_open",
    },
    {
        .menuLine = "S - Global User Screen Pause Toggle",
        .screen =
            {
                .title = "SET SCREEN PAUSE ON/OFF FOR ALL USERS",
                .prompt = "Choose the Screen Pause setting for EVERY user:",
                .option1 = "1 - Set each user's Screen Pause to ON",
                .option2 = "2 - Set each user's Screen Pause to OFF",
                .titleColumn = 21,
                .promptColumn = 16,
                .optionColumn = 10,
                .echo = "You chose: ",
            },
        .choice = &PendingChanges::screenPause,
        .field = AcFlagsField,
        .element = 13,
        .presentMeansChoiceOne = true,
        .confirmRow = 18,
        .confirmLabel = "Screen Pausing",
        .confirmWords = {"UNCHANGED", "ON", "OFF"},
        .optionName = "screen-pause",
        .columnTitle = "PAU",
        .fieldName = "screen_pause",
        .valueWords = {"on", "off"},
        .summaryName = "screen_pause",
    },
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
