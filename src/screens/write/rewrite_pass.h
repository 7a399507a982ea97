// The main-menu command "W": confirmation, optional backup, and the pass that rewrites every
// record of USERS.DAT through the change rules into USERS.NEW, which then takes its place.
// The pass itself is the engine's; this shows its progress and what became of it.
#pragma once

#include "model/data_paths.h"
#include "model/pending_changes.h"
#include "terminal/console.h"

namespace talmera {

/// The "W" command. The pending changes are taken as a copy and left as they are.
/// USERS.DAT is at every moment either the complete old file or the complete new one;
/// changesWritten becomes 1 only when the new one has taken its place. An I/O failure of the
/// pass ends the program through the I/O failure stop, with no work file left behind.
void RewriteUserFile(Console& console, RunState& run, PendingChanges pending,
                     const DataPaths& paths);

}  // namespace talmera
