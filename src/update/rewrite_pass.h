// The main-menu command "W": confirmation, optional backup, and the pass that rewrites every
// record of USERS.DAT through the change rules.
#pragma once

#include "control/pending_changes.h"
#include "hostdata/host_config.h"
#include "platform/console.h"

namespace talmera {

/// The pending changes are taken as a copy and left as they are.
void RewriteUserFile(Console& console, RunState& run, PendingChanges pending, HostPaths& paths);

}  // namespace talmera
