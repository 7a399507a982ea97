// The journal of a user file read whole, for `log` and `undo`: its lines, a torn last line
// kept apart, or why it could not be read. Nothing is locked or written.
#pragma once

#include <string>
#include <variant>

#include "model/data_paths.h"
#include "platform/io_failure.h"
#include "platform/journal_file.h"

namespace talmera {

struct JournalRead {
  std::string hostPath;  // where the journal is, or would be
  bool exists = false;   // false: there is none yet, as before the first write
  JournalLines lines;
};

/// Why the journal could not be read: the failure (the journal's host path, the reason and
/// the errno value), and whether it could not be opened (a link, no right, ...) or a read of
/// it failed.
struct JournalReadFailure : IoFailure {
  bool atOpen = false;
};

/// The journal beside the user file of `paths`, read whole.
std::variant<JournalRead, JournalReadFailure> ReadJournalOf(const DataPaths& paths);

}  // namespace talmera
