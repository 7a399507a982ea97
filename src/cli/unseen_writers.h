// The command line's warning for a write where other writers of the user file cannot be seen.
#pragma once

#include "model/data_paths.h"

namespace talmera::cli {

/// On standard error, one line when USERS.DAT lies where its other writers cannot be seen
/// ("talmera: warning: …/USERS.DAT is on fuse, a view of /srv/bbs; writers through other
/// paths or on other machines cannot be seen"); nothing elsewhere. The write goes ahead.
void WarnOfUnseenWriters(const DataPaths& paths);

}  // namespace talmera::cli
