// The backup copy USERS.DA!, with no console: through the command processor, as the
// full-screen program makes it, or in the program itself, as the command line does. Either
// way it counts as made only when USERS.DA! is then byte for byte USERS.DAT.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/data_paths.h"
#include "platform/io_failure.h"
#include "platform/process.h"

namespace talmera {

/// A command holds at most this many characters, and "/C " with the command at most
/// CommandLineLimit: the limits of the command processor's start.
inline constexpr std::size_t CommandLimit = 127;
inline constexpr std::size_t CommandLineLimit = 126;

/// "copy " + usersPath + " " + backupPath + " >nul", by plain concatenation.
std::string BackupCommand(const DataPaths& paths);

/// True when the data path holds nothing a command line would read as more than a name:
/// no blank, no control character and none of " % & < > ^ |.
bool DataPathPassable(std::string_view dataDir);

/// True when the backup of this name (realised as every name is) is absent or a regular file:
/// a link, a directory, a FIFO or a device is never handed to a copy.
bool BackupTargetReplaceable(std::string_view backupName);

/// True when the command and its command line ("/C " + command) are within their limits.
bool CommandFits(std::string_view command);

/// What became of a command handed to the command processor.
enum class ShellOutcome {
  NothingToRun,  // the command was empty
  Refused,       // too long for a command line; nothing was started
  NotStarted,    // the command processor could not be started
  Failed,        // it ran and reported a failure (or was ended by a signal)
  Completed,     // it ran and exited with status 0
};

/// Hands the command to the command processor and waits for it. An empty command returns at
/// once and one that does not fit starts nothing.
ShellOutcome RunShellCommand(std::string_view command, CommandRunner& runner);

/// Why a backup was not made (None: it was).
enum class BackupFault { None, NotStarted, Failed, Differs, Unpassable, NotRegular, CopyFailed };

/// What became of a backup: the failure (for CopyFailed the copy's own line as the reason
/// and the errno value behind it; the file is USERS.DA!'s host path where the caller needs
/// it) and why the backup was not made.
struct BackupOutcome : IoFailure {
  BackupFault fault = BackupFault::None;
};

/// The backup through the command processor; nothing is started when the data path cannot be
/// passed to a command line or USERS.DA! is not absent or a regular file.
BackupOutcome MakeBackupCopy(const DataPaths& paths, CommandRunner& runner);

/// The backup made by the program itself, with the bundled processor's copy.
BackupOutcome MakeBackupInProcess(const DataPaths& paths);

}  // namespace talmera
