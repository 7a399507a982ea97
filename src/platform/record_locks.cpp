#include "platform/record_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace talmera {

namespace {

/// The holder of a lock that conflicts with a whole-file write lock, i.e. of any lock of
/// another holder, read locks too: F_UNLCK in its type when there is none. False when the
/// system cannot tell.
bool ConflictingLock(int fd, struct flock& probe) {
  probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  probe.l_pid = 0;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
}

}  // namespace

std::optional<int> AnyLockOnFile(int fd) {
  struct flock probe {};
  if (!ConflictingLock(fd, probe) || probe.l_type == F_UNLCK) return std::nullopt;
  return probe.l_pid > 0 ? probe.l_pid : -1;
}

LocksFound LocksOnOpenFile(int fd) {
  struct flock probe {};
  if (!ConflictingLock(fd, probe)) return LocksFound::CannotTell;
  if (probe.l_type != F_UNLCK) return LocksFound::Some;
  // An exclusive flock conflicts with every flock of another open file, shared ones too.
  // It needs no access to write (where the file system keeps flock locks itself; one that
  // turns them into POSIX locks refuses it on a descriptor for reading: CannotTell).
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LocksFound::Some : LocksFound::CannotTell;
  }
  (void)::flock(fd, LOCK_UN);
  return LocksFound::None;
}

}  // namespace talmera
