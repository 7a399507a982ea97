// The main-menu command "W": confirmation, optional backup, and the pass that rewrites every
// record of USERS.DAT through the change rules into USERS.NEW, which then takes its place.
//
// Stop sites of this pass (segment 0003):
//   0003:0001  examining USERS.DAT and USERS.NEW when they are opened
//   0003:0002  end-of-file test of USERS.DAT
//   0003:0003  reading a record of USERS.DAT (100: the last record is short)
//   0003:0004  writing a record to USERS.NEW (101: the disk is full)
//   0003:0005  giving USERS.NEW the owner, group, extended attributes (ACLs included) and
//              permissions of USERS.DAT
//   0003:0006  putting USERS.NEW on the disk
//   0003:0007  closing USERS.DAT
//   0003:0008  closing USERS.NEW
//   0003:0009  examining USERS.DAT before the replace
//   0003:000A  renaming USERS.NEW over USERS.DAT
//   0003:000B  putting the data directory on the disk
//   0003:000C  removing USERS.NEW after a failed open or a change by another program
//
// A stop that ends a pass removes the pass's own USERS.NEW first (when the name still leads
// to it). A pass holds a lock on USERS.DAT from before it touches USERS.NEW until the replace
// is done, and only ever removes a USERS.NEW that it made itself.
#pragma once

#include <cstdint>

#include "engine/user_file_lock.h"
#include "engine/work_file.h"
#include "model/pending_changes.h"
#include "hostdata/host_config.h"
#include "platform/console.h"

namespace talmera {

/// The "W" command. The pending changes are taken as a copy and left as they are.
/// USERS.DAT is at every moment either the complete old file or the complete new one;
/// changesWritten becomes 1 only when the new one has taken its place.
void RewriteUserFile(Console& console, RunState& run, PendingChanges pending, HostPaths& paths);

/// Opens USERS.DAT and locks it, then creates USERS.NEW as `work` and reserves its full
/// size on the disk, all tested in place. When USERS.DAT cannot be opened, USERS.NEW is only
/// examined, neither made nor removed; when another program holds the lock, USERS.NEW is not
/// looked at. When anything failed: fatalError 1 and, at the cursor, the message, then the
/// lock's line or the host path and reason of each file that failed, and "Press a key.";
/// what was opened is left open for the caller to release.
void OpenUserFiles(Console& console, uint8_t& fatalError, RecordFile& usersFile,
                   RecordFile& newUsersFile, UserFileLock& lock, WorkFile& work);

}  // namespace talmera
