// The backup copy USERS.DA! made through the command processor before a rewrite pass.
#pragma once

#include "hostdata/host_config.h"
#include "platform/console.h"

namespace talmera {

/// Makes the backup, working on row 5 of the window. True when the pass may go on: the
/// backup was made, or the sysop chose to write without one.
bool BackupUserFile(Console& console, const HostPaths& paths);

}  // namespace talmera
