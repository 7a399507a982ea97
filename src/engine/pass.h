// The rewrite pass and the restore, with no console: both replace USERS.DAT by a work file
// USERS.NEW made complete beside it, under a lock that every pass takes, with the work file
// the pass's own and USERS.DAT checked to be unchanged before the rename. What happened comes
// back as a value; an I/O failure inside a pass comes back with its error number and site.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/change_rules.h"
#include "model/data_paths.h"
#include "model/user_record.h"
#include "platform/iostop.h"

namespace talmera {

/// Which records a pass changes. Records are counted from 0; the sysop's is record 1.
struct RecordSelection {
  bool includeSysop = false;
  /// A further condition (empty: every record); records it leaves out are copied unchanged.
  std::function<bool(int64_t recordNumber, const UserRecord& record)> keep;
};

/// Called before each record is read, with its number, and the number of whole records the
/// file held when the pass began.
using PassProgress = std::function<void(int64_t recordNumber, int64_t recordCount)>;

enum class PassStatus {
  Written,           // USERS.DAT is now the new file
  Locked,            // another program holds the lock; nothing on disk was touched
  OpenFailed,        // a file could not be opened or created; see problems
  NoSpace,           // USERS.NEW's full size could not be reserved; it was removed
  ChangedMeanwhile,  // USERS.DAT changed during the pass; it was not replaced
  WorkFileReplaced,  // USERS.NEW was replaced by another program; USERS.DAT was not replaced
  IoFailed,          // a read, write, sync or rename failed: ioError at site; no work file left
};

/// A file that could not be opened: the name the screen shows for it (its host path, or its
/// DOS name when no host directory exists for it) and why.
struct FileProblem {
  std::string shownName;
  std::string reason;  // the system's reason, or one of ours ("not a regular file", ...)
  int error = 0;       // the errno value behind it, 0 for reasons of our own
};

struct PassOutcome {
  PassStatus status = PassStatus::Written;
  std::vector<FileProblem> problems;  // OpenFailed, NoSpace
  int ioError = 0;                    // IoFailed
  StopSite site{};                    // IoFailed
  int64_t recordsRead = 0;
  int64_t recordsChanged = 0;   // records whose bytes differ
  int64_t recordsLeftOut = 0;   // records the selection left as they were (the sysop's too)
};

/// Every record of USERS.DAT, in file order, through `changes` where `selection` keeps it.
PassOutcome RunRewritePass(const DataPaths& paths, const CompiledChanges& changes,
                           const RecordSelection& selection, const PassProgress& progress = {});

/// USERS.DAT replaced by a copy of USERS.DA!, with the same lock, work file, change detection
/// and replace as a pass. recordsRead counts the records copied.
PassOutcome RestoreUserFile(const DataPaths& paths);

}  // namespace talmera
