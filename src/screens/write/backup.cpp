#include "screens/write/backup.h"

#include "engine/backup.h"
#include "screens/kit/prompts.h"

namespace talmera {

namespace {

constexpr std::string_view MakingBackupText = "Making Backup:  USERS.DAT  -->  USERS.DA!";
constexpr std::string_view CreatedText = "Backup user file created.";
constexpr std::string_view NotStartedText = "Could not execute COMMAND.COM";
constexpr std::string_view NotMadeText = "The backup copy could NOT be made.";
constexpr std::string_view WithoutBackupQuestion = "Write the user file WITHOUT a backup? y/n";

/// The line on the failure screen for each reason a backup was not made; the compiler names a
/// reason added without its line.
std::string_view ReasonFor(BackupFault fault) {
  switch (fault) {
    case BackupFault::NotStarted:
      return "The command processor could not be started.";
    case BackupFault::Failed:
      return "The command processor reported a failure.";
    case BackupFault::Differs:
      return "USERS.DA! is missing or differs from USERS.DAT.";
    case BackupFault::Unpassable:
      return "The data path cannot be passed to a command line.";
    case BackupFault::NotRegular:
      return "USERS.DA! is a link or not a regular file; it was left as it is.";
    case BackupFault::None:
    case BackupFault::CopyFailed:  // the command line's own copy: never shown here
      break;
  }
  return {};
}

/// The failed backup's screen and question. True when the sysop writes without a backup.
bool AskToGoOnWithout(Console& console, BackupFault fault) {
  console.SetTextColour(ErrorColour);
  WriteAt(console, 23, 5, NotMadeText);
  console.SetTextColour(WhiteColour);
  WriteAt(console, 3, 7, ReasonFor(fault));
  if (AskYesNo(console, 19, 9, WithoutBackupQuestion) != 'Y') return false;
  // What the pass writes next starts on a line of its own.
  console.WriteLineEnd();
  return true;
}

}  // namespace

bool BackupUserFile(Console& console, const DataPaths& paths, CommandRunner& runner, bool* made) {
  WriteAt(console, 18, 5, MakingBackupText);
  const BackupFault fault = MakeBackupCopy(paths, runner).fault;
  if (made != nullptr) *made = fault == BackupFault::None;
  if (fault == BackupFault::NotStarted) {
    console.WriteText(NotStartedText);
    console.WriteLineEnd();
  }
  console.MoveCursor(1, 5);
  console.ClearToLineEnd();
  if (fault == BackupFault::None) {
    WriteAt(console, 27, 5, CreatedText);
    return true;
  }
  return AskToGoOnWithout(console, fault);
}

bool BackupUserFile(Console& console, const DataPaths& paths, bool* made) {
  return BackupUserFile(console, paths, SystemCommandRunner(), made);
}

}  // namespace talmera
