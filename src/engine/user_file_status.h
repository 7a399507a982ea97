// What a sysop checks before a write, found by reading alone: the user file, its backup, a
// work file left behind, the lock of a pass, the programs that hold the user file open or
// locked, and whether a write could go ahead now and, if not, why. USERS.DAT is opened for
// reading only, so this never stops a pass or a node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/pass.h"
#include "engine/user_scan.h"
#include "model/data_paths.h"
#include "platform/file_holders.h"

namespace talmera {

struct UserFileStatus {
  std::string usersPath;  // host path
  int64_t records = 0;    // whole records
  uint64_t bytes = 0;
  int64_t modifiedNs = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string user;   // the owner's name (its number when it has none), as the system has it
  std::string group;  // likewise the group's
  uint64_t links = 0;
  /// USERS.DAT is a symbolic link: what it is, and whether a write would follow it.
  std::optional<LinkFacts> link;

  struct Backup {
    std::string path;
    int64_t records = 0;
    int64_t modifiedNs = 0;
  };
  std::optional<Backup> backup;  // USERS.DA!, when there is one

  struct WorkFile {
    std::string path;
    uint64_t bytes = 0;
  };
  std::optional<WorkFile> workFile;  // a USERS.NEW left behind

  bool locked = false;          // another program holds the data directory's lock
  std::optional<int> lockedBy;  // its pid, when /proc/locks names it
  /// The locks of others on USERS.DAT, but for those of a Talmera writing in place (its
  /// batches' OFD locks, held by the pass that holds the directory's lock).
  std::vector<LockHolder> locks;
  std::vector<OpenHolder> openIn;  // the other programs that hold USERS.DAT open
  /// The file system that holds it ("" when its mount cannot be found), and whether other
  /// writers can be seen there (not through a FUSE view, an overlay, a network file system).
  std::string filesystem;
  bool writersVisible = true;
  /// What a pass would say if it began now, by the same checks (CheckWriteNow): Written
  /// when a write could go ahead.
  PassOutcome writeNow;
  /// What a write in place would say if it began now (CheckInPlaceNow): Written when it
  /// could go ahead.
  PassOutcome inPlaceNow;
};

/// The status of the user files of `paths`; a failure only when USERS.DAT cannot be opened
/// for reading or is no regular file (a size of part records is shown, not refused).
std::variant<UserFileStatus, ReadFailure> ReadUserFileStatus(const DataPaths& paths);

}  // namespace talmera
