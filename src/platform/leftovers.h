// What a writing run that died without a chance to clean up (a kill, a power cut) left in a
// data directory: its work file and its backup's temporary copy. Removed by the next run that
// writes there, under the directory lock, so that no run's own file is ever taken for one.
#pragma once

#include <string>

namespace talmera {

class DataDirectory;

/// Removes the work file at `workFileHostPath` and every temporary copy of the backup at
/// `backupHostPath` that a dead run left. Call only while holding the DirectoryLock of their
/// directory. 0, or the error number of a removal that failed.
int RemoveLeftovers(const std::string& workFileHostPath, const std::string& backupHostPath);

/// The same for the work file `workName` of `workDirectory` and the backup `backupName` of
/// `backupDirectory` (most often the one directory), reached through their descriptors.
int RemoveLeftovers(const DataDirectory& workDirectory, const std::string& workName,
                    const DataDirectory& backupDirectory, const std::string& backupName);

}  // namespace talmera
