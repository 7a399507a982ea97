// The locks that a node of the BBS holds on a user file, as the system tells them through any
// descriptor of it, one open for reading alone included: POSIX record locks and open-file-
// description locks, on a record or on the whole file, shared or exclusive, and flock(2)
// locks.
#pragma once

#include <optional>

namespace talmera {

/// A lock that another holder has anywhere on the file open at `fd`: its holder's pid for a
/// POSIX lock, -1 for an open-file-description lock (which names no process). Nothing when
/// there is none, or when the system cannot tell. flock(2) locks are not seen this way.
std::optional<int> AnyLockOnFile(int fd);

/// What a look for locks of every kind found.
enum class LocksFound {
  None,       // no lock of any kind on the file but this program's own
  Some,       // another holder has a lock on it
  CannotTell  // the system could not say (a file system without flock, for one)
};

/// Whether anyone else holds a lock of any kind on the file open at `fd` (a descriptor of
/// this program's own that holds no lock), without reading /proc: POSIX and open-file-
/// description locks as AnyLockOnFile sees them, and flock(2) locks by taking an exclusive
/// flock on `fd`'s own open file without waiting and giving it up at once. For those few
/// microseconds another program's flock on the file without waiting fails as it would under
/// any holder's lock, and one that waits, waits for them. No lease is broken by it.
LocksFound LocksOnOpenFile(int fd);

}  // namespace talmera
