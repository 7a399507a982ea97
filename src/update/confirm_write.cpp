/*
 * Shows the pending changes on one screen and asks the sysop up to three yes/no questions before a
 * rewrite. ConfirmWrite draws the fixed lines first, then fills in the flags, mode sentences and
 * settings at positions that must agree with those lines. The answers go back through the three
 * reference parameters as 1 or 0, and the pending changes themselves are only displayed, not
 * applied.
 */
#include "update/confirm_write.h"

#include <array>
#include <string>
#include <string_view>

#include "screens/prompts.h"
#include "screens/flag_lines.h"
#include "screens/screen_lines.h"
#include "model/settings.h"

namespace talmera {

namespace {

constexpr std::string_view Title = "NEW SETTINGS VERIFICATION";
constexpr std::string_view Warning =
    "PLEASE CHECK THESE SETTINGS CAREFULLY!  THEY WILL BE SET FOR ALL USERS!";
constexpr std::string_view AcLabel = "AC Flag Settings: ";
constexpr std::string_view ArLabel = "AR Flag Settings: ";

constexpr std::array<ScreenLine, 4> FixedLines = {{
    {27, 2, TitleColour, Title},
    {4, 4, WhiteColour, Warning, true},
    {3, 6, OptionColour, AcLabel},
    {3, 10, OptionColour, ArLabel},
}};

constexpr std::string_view ConfirmQuestion =
    "Is ALL this info correct, to be set for EVERY user? y/n";
constexpr std::string_view SysopQuestion =
    "Should I also modify the SYSOP's account with these settings? y/n";
constexpr std::string_view BackupQuestion =
    "Should I make a BACKUP of the USERS.DAT file before making changes? y/n";

/// What a flag mode says of its group: the AC sentence, the AR sentence, and the second line
/// that mode 3 adds below either.
struct ModeSentence {
  std::string_view ac;
  std::string_view ar;
  std::string_view secondLine;
};

// The flag mode is the index, so the order here must follow the mode numbers: 0 leaves flags
// alone, 1 gives, 2 removes, 3 gives the shown ones and removes the rest.
constexpr std::array<ModeSentence, 4> ModeSentences = {{
    {"AC Flags WILL NOT be altered at all; they will remain unchanged.",
     "AR Flags WILL NOT be altered at all; they will remain unchanged.", ""},
    {"AC Flags shown WILL BE GIVEN to all users", "AR Flags shown WILL BE GIVEN to all users", ""},
    {"AC Flags shown WILL BE REMOVED from all users",
     "AR Flags shown WILL BE REMOVED from all users", ""},
    {"AC Flags shown WILL BE GIVEN to all users and those NOT shown",
     "AR Flags shown WILL BE GIVEN to all users and those NOT shown",
     "WILL BE REMOVED from all users."},
}};

enum class FlagGroup { Ac, Ar };

/// Each setting's word starts in this column of its line: its label, then dots up to it.
constexpr std::size_t SettingWordColumn = 24;
constexpr int SettingLabelColumn = 3;

/// The mode sentence at `row` and, for mode 3, its second line below; nothing for a mode
/// outside 0..3.
void WriteModeSentence(Console& console, FlagGroup group, FlagMode mode, int row) {
  if (mode < 0 || mode >= static_cast<FlagMode>(ModeSentences.size())) return;
  const ModeSentence& sentence = ModeSentences[static_cast<std::size_t>(mode)];
  WriteAt(console, 3, row, group == FlagGroup::Ac ? sentence.ac : sentence.ar);
  if (!sentence.secondLine.empty()) WriteAt(console, 3, row + 1, sentence.secondLine);
}

void WriteSettingLine(Console& console, const OnOffSetting& setting,
                      const PendingChanges& pending) {
  console.SetTextColour(OptionColour);
  WriteAt(console, SettingLabelColumn, setting.confirmRow, setting.confirmLabel);
  console.SetTextColour(WhiteColour);
  // The member pointer in the setting picks which pending choice to read, so one routine serves
  // every on/off setting.
  const SwitchChoice choice = pending.*setting.choice;
  // The choice indexes confirmWords; one outside that range leaves the label standing alone,
  // without dots or a word.
  if (choice < 0 || choice >= static_cast<SwitchChoice>(setting.confirmWords.size())) return;
  // A label of 12 characters gets 24 - 3 - 12 = 9 dots in columns 15 to 23. The subtraction is
  // unsigned, so a label must not exceed 21 characters, or the count would wrap to a huge number.
  const std::size_t dots = SettingWordColumn - SettingLabelColumn - setting.confirmLabel.size();
  console.WriteText(std::string(dots, '.') +
                    std::string(setting.confirmWords[static_cast<std::size_t>(choice)]));
}

// The rewrite pass compares these flags with 1, so the answer's character code must not be stored
// directly.
uint8_t AnswerFlag(uint8_t answer) { return answer == 'Y' ? 1 : 0; }

}  // namespace

void ConfirmWrite(Console& console, PendingChanges pending, uint8_t& writeConfirmed,
                  uint8_t& includeSysop, uint8_t& makeBackup) {
  DrawScreen(console, FixedLines);
  // The flags continue right after the label: it starts in column 3 and has 18 characters, so they
  // begin in column 21. Moving the label in FixedLines means changing the 3 and the 6 here too.
  console.MoveCursor(3 + static_cast<int>(AcLabel.size()), 6);
  WriteAcFlagLine(console, pending.acSelected);
  WriteModeSentence(console, FlagGroup::Ac, pending.acMode, 7);
  console.MoveCursor(3 + static_cast<int>(ArLabel.size()), 10);
  WriteArFlagLine(console, pending.arSelected);
  // In mode 3 the sentence takes rows 11 and 12, as the AC one takes 7 and 8, so the row below
  // each must stay free.
  WriteModeSentence(console, FlagGroup::Ar, pending.arMode, 11);

  for (const OnOffSetting& setting : OnOffSettings) WriteSettingLine(console, setting, pending);

  writeConfirmed = AnswerFlag(AskYesNo(console, 12, 21, ConfirmQuestion));
  // After a no, includeSysop and makeBackup keep whatever they held before, so a caller must look
  // at writeConfirmed first.
  if (writeConfirmed == 0) return;
  includeSysop = AnswerFlag(AskYesNo(console, 7, 22, SysopQuestion));
  makeBackup = AnswerFlag(AskYesNo(console, 4, 23, BackupQuestion));
}

}  // namespace talmera
