#include "engine/user_file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/file_replace.h"

namespace talmera {

UserFileLock::Outcome UserFileLock::Take(int fd, const std::string& hostPath) {
  Release();
  error_ = 0;
  // A duplicate shares the open file description, and with it the lock.
  const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lockFd < 0) {
    error_ = errno;
    return Outcome::Failed;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far it grows
  whole.l_pid = 0;  // required for open-file-description locks
  if (::fcntl(lockFd, F_OFD_SETLK, &whole) != 0) {
    const int error = errno;
    ::close(lockFd);
    if (error == EAGAIN || error == EACCES) return Outcome::Busy;
    error_ = error;
    return Outcome::Failed;
  }
  fd_ = lockFd;
  // Another pass may have put its new file in the name's place between our open and the
  // lock; the file we hold is then not USERS.DAT any more.
  struct stat locked {};
  if (::fstat(fd_, &locked) != 0) {
    error_ = errno;
    Release();
    return Outcome::Failed;
  }
  FileIdentity now;
  int error = 0;
  if (!PathIdentity(hostPath, now, error) || !now.SameFile(IdentityOfStat(locked))) {
    Release();
    return Outcome::Busy;
  }
  return Outcome::Taken;
}

void UserFileLock::Release() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the description releases the lock.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace talmera
