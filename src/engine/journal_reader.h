// The journal of a user file read for `log` and `undo`: line by line into a scan, a piece at a
// time, so that a journal of any size or shape costs only what its reader keeps of it, or why
// it could not be read. Nothing is locked or written.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "model/data_paths.h"
#include "model/journal_scan.h"
#include "platform/io_failure.h"
#include "platform/journal_file.h"

namespace talmera {

struct JournalRead {
  std::string hostPath;  // where the journal is, or would be
  bool exists = false;   // false: there is none yet, as before the first write
  /// Names of segments that were not read: a link, or no regular file.
  std::vector<std::string> unreadSegments;
};

/// Why the journal could not be read: the failure (the journal's host path, the reason and
/// the errno value), and whether it could not be opened (a link, no right, ...) or a read of
/// it failed.
struct JournalReadFailure : IoFailure {
  bool atOpen = false;
};

/// Whether `entry` is a write to the user file at `usersHostPath`: by its path, its directory
/// resolved, or by the identity of its directory (device and inode) and its name, ASCII case
/// ignored, so that a path spelt another way (another drive setting, a link to the directory)
/// still finds it.
bool EntryIsOf(const JournalEntry& entry, const std::string& usersHostPath);

/// The journal beside the user file of `paths`, each of its lines handed to `scan` (Finish
/// is left to the caller).
std::variant<JournalRead, JournalReadFailure> ReadJournalOf(const DataPaths& paths,
                                                            JournalScan& scan);

}  // namespace talmera
