// Record locks as a node of the BBS takes them, for the tests of lock holders.
#pragma once

#include <fcntl.h>

namespace talmera {

/// A POSIX or OFD lock (`command` F_SETLK, F_OFD_SETLK, ...) of `type` on `length` bytes
/// from `start` (0: to the end): true when it was taken.
inline bool RecordLock(int fd, int command, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, command, &lock) == 0;
}

}  // namespace talmera
