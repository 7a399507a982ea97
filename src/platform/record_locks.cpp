#include "platform/record_locks.h"

#include <fcntl.h>

namespace talmera {

std::optional<int> AnyLockOnFile(int fd) {
  // A whole-file write lock conflicts with every lock of another holder, read locks too.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  probe.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
  return probe.l_pid > 0 ? probe.l_pid : -1;
}

}  // namespace talmera
