// The journal of a user file read for `log` and `undo`: line by line into a scan, a piece at a
// time, so that a journal of any size or shape costs only what its reader keeps of it, or why
// it could not be read. Nothing is locked or written.
#pragma once

#include <string>
#include <variant>

#include "model/data_paths.h"
#include "model/journal_scan.h"
#include "platform/io_failure.h"
#include "platform/journal_file.h"

namespace talmera {

struct JournalRead {
  std::string hostPath;  // where the journal is, or would be
  bool exists = false;   // false: there is none yet, as before the first write
};

/// Why the journal could not be read: the failure (the journal's host path, the reason and
/// the errno value), and whether it could not be opened (a link, no right, ...) or a read of
/// it failed.
struct JournalReadFailure : IoFailure {
  bool atOpen = false;
};

/// The journal beside the user file of `paths`, each of its lines handed to `scan` (Finish
/// is left to the caller).
std::variant<JournalRead, JournalReadFailure> ReadJournalOf(const DataPaths& paths,
                                                            JournalScan& scan);

}  // namespace talmera
