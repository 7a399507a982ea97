// The locks that a node of the BBS holds on a user file, as the system tells them through any
// descriptor of it, one open for reading alone included: POSIX record locks and open-file-
// description locks, on a record or on the whole file, shared or exclusive. flock(2) locks
// are not seen this way.
#pragma once

#include <optional>

namespace talmera {

/// A lock that another holder has anywhere on the file open at `fd`: its holder's pid for a
/// POSIX lock, -1 for an open-file-description lock (which names no process). Nothing when
/// there is none, or when the system cannot tell.
std::optional<int> AnyLockOnFile(int fd);

}  // namespace talmera
