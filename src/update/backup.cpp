/*
 * Copies the user file by handing a "copy" command to the command processor, then compares the two
 * files instead of relying on the exit status. BackupUserFile drives the screen and calls
 * MakeCopy, which checks the path and the target, runs the command through RunShellCommand and
 * boils each outcome down to one BackupFault. A fault does not end the pass by itself: its reason
 * is shown and the sysop decides, so a true result does not prove that a backup exists.
 */
#include "update/backup.h"

#include <array>

#include "screens/prompts.h"
#include "platform/file_compare.h"
#include "platform/file_kind.h"

namespace talmera {

namespace {

constexpr std::string_view MakingBackupText = "Making Backup:  USERS.DAT  -->  USERS.DA!";
constexpr std::string_view CreatedText = "Backup user file created.";
constexpr std::string_view NotStartedText = "Could not execute COMMAND.COM";
constexpr std::string_view NotMadeText = "The backup copy could NOT be made.";
constexpr std::string_view WithoutBackupQuestion = "Write the user file WITHOUT a backup? y/n";
constexpr std::string_view BackupName = "USERS.DA!";
constexpr std::string_view CommandLinePrefix = "/C ";

/// Characters that a command processor reads as something other than part of a name.
constexpr std::string_view CommandLineSpecials = " \"%&<>^|";

/// Why a backup was not made; each has its line on the failure screen.
enum class BackupFault { None, NotStarted, Failed, Differs, Unpassable, NotRegular };

struct FaultText {
  BackupFault fault;
  std::string_view reason;
};

constexpr std::array<FaultText, 5> FaultTexts = {{
    {BackupFault::NotStarted, "The command processor could not be started."},
    {BackupFault::Failed, "The command processor reported a failure."},
    {BackupFault::Differs, "USERS.DA! is missing or differs from USERS.DAT."},
    {BackupFault::Unpassable, "The data path cannot be passed to a command line."},
    {BackupFault::NotRegular, "USERS.DA! is a link or not a regular file; it was left as it is."},
}};

std::string_view ReasonFor(BackupFault fault) {
  for (const FaultText& text : FaultTexts) {
    if (text.fault == fault) return text.reason;
  }
  // None has no entry in the table, so it yields an empty text.
  return {};
}

BackupFault MakeCopy(Console& console, const DataPaths& paths, CommandRunner& runner) {
  // Both checks come before the command is run, because the copy would otherwise already have read
  // a special character as syntax or written through a link.
  if (!DataPathPassable(paths.dataDir)) return BackupFault::Unpassable;
  if (!BackupTargetReplaceable(paths.dataDir)) return BackupFault::NotRegular;
  switch (RunShellCommand(console, BackupCommand(paths), runner)) {
    case ShellOutcome::Refused:
      return BackupFault::Unpassable;
    case ShellOutcome::NotStarted:
      return BackupFault::NotStarted;
    case ShellOutcome::Failed:
      return BackupFault::Failed;
    case ShellOutcome::NothingToRun:
    case ShellOutcome::Completed:
      break;
  }
  // A status of 0 is not enough: the copy counts only if its bytes equal those of USERS.DAT, so a
  // missing or partial file ends as Differs.
  const std::string backupPath = paths.dataDir + std::string(BackupName);
  return DosFilesIdentical(paths.usersPath, backupPath) ? BackupFault::None
                                                        : BackupFault::Differs;
}

/// The failed backup's screen and question. True when the sysop writes without a backup.
bool AskToGoOnWithout(Console& console, BackupFault fault) {
  console.SetTextColour(ErrorColour);
  WriteAt(console, 23, 5, NotMadeText);
  console.SetTextColour(WhiteColour);
  WriteAt(console, 3, 7, ReasonFor(fault));
  // Any answer other than 'Y' gives up the write, so the user file stays as it is.
  if (AskYesNo(console, 19, 9, WithoutBackupQuestion) != 'Y') return false;
  // What the pass writes next starts on a line of its own.
  console.WriteLineEnd();
  return true;
}

}  // namespace

// No separator is added, so dataDir must already end in one. The fixed parts take 20 characters (5
// + 1 + 9 + 5), which leaves 103 for usersPath and dataDir together under CommandFits.
std::string BackupCommand(const DataPaths& paths) {
  return "copy " + paths.usersPath + " " + paths.dataDir + std::string(BackupName) + " >nul";
}

bool DataPathPassable(std::string_view dataDir) {
  for (const char c : dataDir) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed, and would be
    // refused as a control character.
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) return false;
    if (CommandLineSpecials.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool BackupTargetReplaceable(std::string_view dataDir) {
  return DosNameFreeOrRegular(std::string(dataDir) + std::string(BackupName));
}

bool CommandFits(std::string_view command) {
  // The second test is the tighter one: with the 3 characters of "/C ", a command of 123 just fits
  // in 126 and one of 124 is refused.
  return command.size() <= CommandLimit &&
         CommandLinePrefix.size() + command.size() <= CommandLineLimit;
}

ShellOutcome RunShellCommand(Console& console, std::string_view command, CommandRunner& runner) {
  if (command.empty()) return ShellOutcome::NothingToRun;
  if (!CommandFits(command)) return ShellOutcome::Refused;
  const ChildOutcome outcome = runner.Run(command);
  if (!outcome.started) {
    console.WriteText(NotStartedText);
    console.WriteLineEnd();
    return ShellOutcome::NotStarted;
  }
  return outcome.Succeeded() ? ShellOutcome::Completed : ShellOutcome::Failed;
}

bool BackupUserFile(Console& console, const DataPaths& paths, CommandRunner& runner) {
  WriteAt(console, 18, 5, MakingBackupText);
  const BackupFault fault = MakeCopy(console, paths, runner);
  // The progress text fills columns 18 to 58 and the success text only 27 to 51, so the row is
  // cleared first or remains would show on both sides.
  console.MoveCursor(1, 5);
  console.ClearToLineEnd();
  if (fault == BackupFault::None) {
    WriteAt(console, 27, 5, CreatedText);
    return true;
  }
  return AskToGoOnWithout(console, fault);
}

bool BackupUserFile(Console& console, const DataPaths& paths) {
  return BackupUserFile(console, paths, SystemCommandRunner());
}

}  // namespace talmera
