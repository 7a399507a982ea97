/*
 * Opens the directory, asks for the lock without waiting, and keeps the descriptor only when the
 * lock was got; closing that descriptor is what gives the lock up.
 */
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace talmera {

DirectoryLock::Outcome DirectoryLock::Take(const std::string& hostPath) {
  Release();
  error_ = 0;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return Outcome::Failed;
  }
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // close may change errno, so the lock's error is saved first.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Outcome::Busy;
    error_ = error;
    return Outcome::Failed;
  }
  fd_ = fd;
  return Outcome::Taken;
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace talmera
