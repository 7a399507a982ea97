// The words in which the pending changes are shown before they are written: the labels of the
// flag lines, the sentence each flag mode says of its group, and the value text of each on/off
// setting. The confirmation screen and the command line both read them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/pending_changes.h"
#include "model/settings.h"

namespace talmera {

inline constexpr std::string_view AcFlagLabel = "AC Flag Settings: ";
inline constexpr std::string_view ArFlagLabel = "AR Flag Settings: ";

/// What a flag mode says of its group: the AC sentence, the AR sentence, and the second line
/// that mode 3 adds below either.
struct ModeSentence {
  std::string_view ac;
  std::string_view ar;
  std::string_view secondLine;
};

inline constexpr std::array<ModeSentence, 4> ModeSentences = {{
    {"AC Flags WILL NOT be altered at all; they will remain unchanged.",
     "AR Flags WILL NOT be altered at all; they will remain unchanged.", ""},
    {"AC Flags shown WILL BE GIVEN to all users", "AR Flags shown WILL BE GIVEN to all users", ""},
    {"AC Flags shown WILL BE REMOVED from all users",
     "AR Flags shown WILL BE REMOVED from all users", ""},
    {"AC Flags shown WILL BE GIVEN to all users and those NOT shown",
     "AR Flags shown WILL BE GIVEN to all users and those NOT shown",
     "WILL BE REMOVED from all users."},
}};

/// The sentence of a mode, or nullptr for a mode outside 0..3 (which says nothing).
constexpr const ModeSentence* ModeSentenceFor(FlagMode mode) {
  if (mode < 0 || mode >= static_cast<FlagMode>(ModeSentences.size())) return nullptr;
  return &ModeSentences[static_cast<std::size_t>(mode)];
}

/// A setting line's value word starts in this column: its label from SettingLabelColumn,
/// then dots up to the word.
inline constexpr std::size_t SettingLabelColumn = 3;
inline constexpr std::size_t SettingWordColumn = 24;

/// What follows a setting's label for a choice: the dots and the word ("...ON"), or "" for a
/// choice outside 0..2.
inline std::string SettingValueText(const OnOffSetting& setting, SwitchChoice choice) {
  if (choice < 0 || choice >= static_cast<SwitchChoice>(setting.confirmWords.size())) return "";
  const std::size_t dots = SettingWordColumn - SettingLabelColumn - setting.confirmLabel.size();
  return std::string(dots, '.') +
         std::string(setting.confirmWords[static_cast<std::size_t>(choice)]);
}

/// The words of the command line's --ar and --ac for modes 1, 2 and 3 (index 0: no option).
inline constexpr std::array<std::string_view, 4> FlagModeOptionWords = {"", "give", "take",
                                                                        "exactly"};

/// A word as a POSIX shell reads it back: as it is when it holds only characters no shell
/// treats specially, otherwise in single quotes ("take:*" -> "'take:*'").
std::string ShellQuoted(const std::string& word);

/// The changes as the confirmation screen words them, one line each: the AC flag line and
/// its mode's sentence, the AR flag line and its sentence, then each setting by its row.
std::vector<std::string> ChangeWordLines(const PendingChanges& pending);

/// The command-line options that make the same changes, in a fixed order (--ar, --ac, then
/// the settings as the rules apply them), each word quoted for a POSIX shell where it needs
/// it: "--ar give:V --ac 'take:*' --hotkeys on". Modes and choices that change nothing give
/// no option; no change at all gives "".
std::string ChangeOptions(const PendingChanges& pending);

}  // namespace talmera
