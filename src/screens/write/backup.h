// The backup's screen: the backup copy USERS.DA! made through the command processor before a
// rewrite pass, and what to do when it could not be made.
#pragma once

#include "engine/backup.h"
#include "model/data_paths.h"
#include "terminal/console.h"

namespace talmera {

/// Makes the backup, working on row 5 of the window, with the text colour white. True when the
/// pass may go on: USERS.DA! is now a byte-identical copy of USERS.DAT, or the backup failed
/// and the sysop chose to write without one (the cursor then stands at the start of the line
/// below the question). False: nothing is to be written. `made`, when given, tells whether
/// the copy was made.
bool BackupUserFile(Console& console, const DataPaths& paths, CommandRunner& runner,
                    bool* made = nullptr);

/// BackupUserFile through the real command processor.
bool BackupUserFile(Console& console, const DataPaths& paths, bool* made = nullptr);

}  // namespace talmera
