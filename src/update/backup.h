// The backup copy USERS.DA! made through the command processor before a rewrite pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/data_paths.h"
#include "platform/console.h"
#include "platform/process.h"

namespace talmera {

/// A command holds at most this many characters, and "/C " with the command at most
/// CommandLineLimit: the limits of the command processor's start.
inline constexpr std::size_t CommandLimit = 127;
inline constexpr std::size_t CommandLineLimit = 126;

/// "copy " + usersPath + " " + dataDir + "USERS.DA!" + " >nul", by plain concatenation.
std::string BackupCommand(const DataPaths& paths);

/// True when the data path holds nothing a command line would read as more than a name:
/// no blank, no control character and none of " % & < > ^ |.
bool DataPathPassable(std::string_view dataDir);

/// True when USERS.DA! in the data directory (its DOS name realised as every name is) is
/// absent or a regular file: a link, a directory, a FIFO or a device is never handed to a copy.
bool BackupTargetReplaceable(std::string_view dataDir);

/// True when the command and its command line ("/C " + command) are within their limits.
bool CommandFits(std::string_view command);

/// What became of a command handed to RunShellCommand.
enum class ShellOutcome {
  NothingToRun,  // the command was empty
  Refused,       // too long for a command line; nothing was started
  NotStarted,    // the command processor could not be started
  Failed,        // it ran and reported a failure (or was ended by a signal)
  Completed,     // it ran and exited with status 0
};

/// Hands the command to the command processor and waits for it. An empty command returns at
/// once and one that does not fit starts nothing, both without a message; when the processor
/// cannot be started, "Could not execute COMMAND.COM" and a line end are written at the cursor.
ShellOutcome RunShellCommand(Console& console, std::string_view command, CommandRunner& runner);

/// Makes the backup, working on row 5 of the window, with the text colour white. True when the
/// pass may go on: USERS.DA! is now a byte-identical copy of USERS.DAT, or the backup failed
/// and the sysop chose to write without one (the cursor then stands at the start of the line
/// below the question). False: nothing is to be written.
bool BackupUserFile(Console& console, const DataPaths& paths, CommandRunner& runner);

/// BackupUserFile through the real command processor.
bool BackupUserFile(Console& console, const DataPaths& paths);

}  // namespace talmera
