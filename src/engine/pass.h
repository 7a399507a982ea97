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

/// Sites of a pass's I/O failures (segment 0003).
inline constexpr uint16_t PassSegment = 0x0003;
inline constexpr StopSite OpenIdentitySite{PassSegment, 0x0001};     // examining the files at the open
inline constexpr StopSite AtEndSite{PassSegment, 0x0002};            // end-of-file test of USERS.DAT
inline constexpr StopSite ReadSite{PassSegment, 0x0003};             // reading a record (100: short)
inline constexpr StopSite WriteSite{PassSegment, 0x0004};            // writing to USERS.NEW (101: full)
inline constexpr StopSite AccessSite{PassSegment, 0x0005};           // USERS.DAT's access onto USERS.NEW
inline constexpr StopSite SyncNewSite{PassSegment, 0x0006};          // putting USERS.NEW on the disk
inline constexpr StopSite CloseUsersSite{PassSegment, 0x0007};       // closing USERS.DAT
inline constexpr StopSite CloseNewSite{PassSegment, 0x0008};         // closing USERS.NEW
inline constexpr StopSite ReplaceIdentitySite{PassSegment, 0x0009};  // examining USERS.DAT before the replace
inline constexpr StopSite RenameSite{PassSegment, 0x000A};           // renaming USERS.NEW over USERS.DAT
inline constexpr StopSite SyncDirectorySite{PassSegment, 0x000B};    // putting the directory on the disk
inline constexpr StopSite RemoveNewSite{PassSegment, 0x000C};        // removing this pass's USERS.NEW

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
  IoFailed,          // a read, write, sync or rename failed: failure says; no work file left
};

/// A file that could not be opened: its name (the host path where it was looked for, or its
/// DOS name when no host directory exists for it) and why.
struct FileProblem {
  enum class Which { UsersFile, WorkFile, BackupFile };
  Which which = Which::UsersFile;
  std::string shownName;
  std::string reason;  // the system's reason, or one of ours ("not a regular file", ...)
  int error = 0;       // the errno value, or one of the open failure's own numbers
};

struct PassOutcome {
  PassStatus status = PassStatus::Written;
  std::vector<FileProblem> problems;  // OpenFailed, NoSpace
  IoFailure failure;                  // IoFailed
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
