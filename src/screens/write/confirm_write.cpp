/*
 * Draws the pending changes on one screen and turns the operator's answers into 0 or 1 flags for
 * the caller. Fixed text goes down first, then the flag lines and mode sentences are filled in
 * beside and below their labels, then one line for each entry of OnOffSettings. The questions come
 * last, so that they are answered with the whole picture in view. Nothing here touches the user
 * file; RewriteUserFile acts on the flags.
 */
#include "screens/write/confirm_write.h"

#include <array>
#include <string>
#include <string_view>

#include "engine/pass_words.h"
#include "engine/unseen_writers.h"
#include "model/change_words.h"
#include "model/settings.h"
#include "screens/kit/flag_lines.h"
#include "screens/kit/prompts.h"
#include "screens/kit/screen_lines.h"

namespace talmera {

namespace {

constexpr std::string_view Title = "NEW SETTINGS VERIFICATION";
constexpr std::string_view Warning =
    "PLEASE CHECK THESE SETTINGS CAREFULLY!  THEY WILL BE SET FOR ALL USERS!";
// Column and row come first in each entry. ConfirmWrite repeats columns 3 and rows 6 and 10 when
// it places the flags, so a label moved here must be moved there too.
constexpr std::array<ScreenLine, 4> FixedLines = {{
    {27, 2, TitleColour, Title},
    {4, 4, WhiteColour, Warning, true},
    {3, 6, OptionColour, AcFlagLabel},
    {3, 10, OptionColour, ArFlagLabel},
}};

constexpr std::string_view ConfirmQuestion =
    "Is ALL this info correct, to be set for EVERY user? y/n";
constexpr std::string_view SysopQuestion =
    "Should I also modify the SYSOP's account with these settings? y/n";
constexpr std::string_view BackupQuestion =
    "Should I make a BACKUP of the USERS.DAT file before making changes? y/n";

enum class FlagGroup { Ac, Ar };

/// The mode sentence at `row` and, for mode 3, its second line below; nothing for a mode
/// outside 0..3.
void WriteModeSentence(Console& console, FlagGroup group, FlagMode mode, int row) {
  // A second line takes the row below: rows 7 and 8 for AC, 11 and 12 for AR, which must stay free
  // of other text.
  const ModeSentence* sentence = ModeSentenceFor(mode);
  if (sentence == nullptr) return;
  WriteAt(console, 3, row, group == FlagGroup::Ac ? sentence->ac : sentence->ar);
  if (!sentence->secondLine.empty()) WriteAt(console, 3, row + 1, sentence->secondLine);
}

void WriteSettingLine(Console& console, const OnOffSetting& setting,
                      const PendingChanges& pending) {
  // The value has no column of its own: it follows wherever the label ends. An empty value leaves
  // the label standing alone.
  console.SetTextColour(OptionColour);
  WriteAt(console, static_cast<int>(SettingLabelColumn), setting.confirmRow, setting.confirmLabel);
  console.SetTextColour(WhiteColour);
  const std::string value = SettingValueText(setting, pending.*setting.choice);
  if (!value.empty()) console.WriteText(value);
}

// Only a capital 'Y' gives 1; any other code, 'y' included, counts as no.
uint8_t AnswerFlag(uint8_t answer) { return answer == 'Y' ? 1 : 0; }

}  // namespace

/// "USERS.DAT is on NAME;" and what cannot be seen there, in the error colour, cut to the
/// window's width.
void WriteUnseenWriters(Console& console, std::string_view unseenOn) {
  // 80 - 2 - 2 gives 76 characters. The fixed words take 17, so a name of up to 59 fits; with 60
  // the text is 77 long, and its first 72 characters are kept and "...;" added, 76 again.
  const std::size_t width = static_cast<std::size_t>(ScreenColumns - 2 - 2);
  std::string first = "USERS.DAT is on " + std::string(unseenOn) + ";";
  if (first.size() > width) first.replace(width - 4, std::string::npos, "...;");
  const std::string second = SentenceStart(std::string(UnseenWritersText));
  console.SetTextColour(ErrorColour);
  WriteAt(console, 3, 19, first);
  WriteAt(console, 3, 20, second + ".");
  console.SetTextColour(WhiteColour);
}

void ConfirmWrite(Console& console, PendingChanges pending, uint8_t& writeConfirmed,
                  uint8_t& includeSysop, uint8_t& makeBackup, std::string_view unseenOn) {
  DrawScreen(console, FixedLines);
  console.MoveCursor(3 + static_cast<int>(AcFlagLabel.size()), 6);
  WriteAcFlagLine(console, pending.acSelected);
  WriteModeSentence(console, FlagGroup::Ac, pending.acMode, 7);
  console.MoveCursor(3 + static_cast<int>(ArFlagLabel.size()), 10);
  WriteArFlagLine(console, pending.arSelected);
  WriteModeSentence(console, FlagGroup::Ar, pending.arMode, 11);

  for (const OnOffSetting& setting : OnOffSettings) WriteSettingLine(console, setting, pending);
  if (!unseenOn.empty()) WriteUnseenWriters(console, unseenOn);

  // A no here returns before the other two flags are assigned, so they keep the caller's old
  // values and must not be read then.
  writeConfirmed = AnswerFlag(AskYesNo(console, 12, 21, ConfirmQuestion));
  if (writeConfirmed == 0) return;
  includeSysop = AnswerFlag(AskYesNo(console, 7, 22, SysopQuestion));
  makeBackup = AnswerFlag(AskYesNo(console, 4, 23, BackupQuestion));
}

}  // namespace talmera
