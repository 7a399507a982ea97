/*
 * Makes the backup either by a "copy" command given to a CommandRunner or by a copy in the
 * process. Both ways first check that the target's name is free or a regular file, and both end in
 * Verified, so a copy that reports success still has to match its source. Each failure comes back
 * as a BackupFault, with reason and errno added where the in-process copy failed.
 */
#include "engine/backup.h"

#include <cerrno>

#include "platform/dosname.h"
#include "platform/file_compare.h"
#include "platform/file_copy.h"
#include "platform/file_kind.h"

namespace talmera {

namespace {

constexpr std::string_view CommandLinePrefix = "/C ";

/// Characters that a command processor reads as something other than part of a name.
constexpr std::string_view CommandLineSpecials = " \"%&<>^|";

BackupOutcome Fault(BackupFault fault) {
  BackupOutcome outcome;
  outcome.fault = fault;
  return outcome;
}

BackupOutcome Verified(const DataPaths& paths) {
  return Fault(DosFilesIdentical(paths.usersPath, BackupPath(paths)) ? BackupFault::None
                                                                     : BackupFault::Differs);
}

}  // namespace

std::string BackupCommand(const DataPaths& paths) {
  return "copy " + paths.usersPath + " " + BackupPath(paths) + " >nul";
}

bool DataPathPassable(std::string_view dataDir) {
  for (const char c : dataDir) {
    // Where char is signed, a byte such as 0x84 would be negative and fall below 0x20; as unsigned
    // it passes.
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) return false;
    if (CommandLineSpecials.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool BackupTargetReplaceable(std::string_view backupName) {
  return DosNameFreeOrRegular(backupName);
}

// The second limit decides: with the three characters of "/C ", a command of 123 makes 126 and
// fits, while one of 124 does not.
bool CommandFits(std::string_view command) {
  return command.size() <= CommandLimit &&
         CommandLinePrefix.size() + command.size() <= CommandLineLimit;
}

ShellOutcome RunShellCommand(std::string_view command, CommandRunner& runner) {
  if (command.empty()) return ShellOutcome::NothingToRun;
  if (!CommandFits(command)) return ShellOutcome::Refused;
  const ChildOutcome outcome = runner.Run(command);
  // Tested before Succeeded, so that a processor that never ran is told apart from a command that
  // failed.
  if (!outcome.started) return ShellOutcome::NotStarted;
  return outcome.Succeeded() ? ShellOutcome::Completed : ShellOutcome::Failed;
}

BackupOutcome MakeBackupCopy(const DataPaths& paths, CommandRunner& runner) {
  if (!DataPathPassable(paths.dataDir)) return Fault(BackupFault::Unpassable);
  if (!BackupTargetReplaceable(BackupPath(paths))) return Fault(BackupFault::NotRegular);
  switch (RunShellCommand(BackupCommand(paths), runner)) {
    case ShellOutcome::Refused:
      return Fault(BackupFault::Unpassable);
    case ShellOutcome::NotStarted:
      return Fault(BackupFault::NotStarted);
    case ShellOutcome::Failed:
      return Fault(BackupFault::Failed);
    // Neither proves that a copy exists; the comparison below decides.
    case ShellOutcome::NothingToRun:
    case ShellOutcome::Completed:
      break;
  }
  return Verified(paths);
}

BackupOutcome MakeBackupInProcess(const DataPaths& paths) {
  if (!BackupTargetReplaceable(BackupPath(paths))) return Fault(BackupFault::NotRegular);
  const auto source = FindHostPath(paths.usersPath);
  const auto target = HostPathForCreate(BackupPath(paths));
  // With no source there is nothing to copy or compare, so the fault is the one a failed
  // comparison gives.
  if (!source) return Fault(BackupFault::Differs);
  if (!target) {
    BackupOutcome outcome = Fault(BackupFault::CopyFailed);
    // Reason and error are filled in by hand, as no copy ran to supply them.
    outcome.reason = "its directory is missing";
    outcome.error = ENOENT;
    return outcome;
  }
  if (const auto failure = CopyFileSafely(*source, *target)) {
    BackupOutcome outcome = Fault(BackupFault::CopyFailed);
    outcome.reason = failure->reason;
    outcome.error = failure->error;
    return outcome;
  }
  return Verified(paths);
}

}  // namespace talmera
