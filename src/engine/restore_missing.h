// A user file that is missing made again from its backup: the disaster a backup is for. The
// copy goes through the work file under the data directory's lock and takes the user file's
// name only while no file has it, so a user file that appeared meanwhile is never replaced.
#pragma once

#include "engine/pass.h"
#include "model/data_paths.h"

namespace talmera {

/// USERS.DAT, which is missing, created as a copy of USERS.DA! with the backup's access:
/// USERS.NEW made complete and put on the disk, then renamed to USERS.DAT only when nothing
/// has that name; USERS.DA! stays as it is. Locked when another run holds the directory's
/// lock; OpenFailed when the backup is a link or not a regular file, or a file cannot be
/// opened or made; ChangedMeanwhile when a USERS.DAT appeared (it is left as it is). No work
/// file is left in any case. recordsRead counts the records copied.
PassOutcome RestoreMissingUserFile(const DataPaths& paths);

}  // namespace talmera
