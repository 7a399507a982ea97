#include "platform/range_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ending_signals.h"
#include "platform/file_holders.h"

namespace talmera {

namespace {

constexpr std::chrono::milliseconds AskEvery{5};

struct flock RangeOf(short type, uint64_t start, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required of OFD locks
  return lock;
}

/// The holder of a lock that conflicts with a write lock on the range, -1 when the system
/// names none.
int ConflictingHolder(int fd, uint64_t start, uint64_t length) {
  struct flock probe = RangeOf(F_WRLCK, start, length);
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return -1;
  return probe.l_pid > 0 ? probe.l_pid : -1;
}

/// What an exclusive flock(2) on the locked file's own open file, asked for without waiting,
/// found.
enum class FlockTry { Taken, Busy, CannotTell };

FlockTry TryFlock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FlockTry::Taken;
    if (errno != EINTR) return errno == EWOULDBLOCK ? FlockTry::Busy : FlockTry::CannotTell;
  }
}

}  // namespace

RangeLock::Outcome RangeLock::Take(int fd, uint64_t device, uint64_t inode, uint64_t start,
                                   uint64_t length, int waitMs) {
  Release();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    struct flock lock = RangeOf(F_WRLCK, start, length);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      fd_ = fd;
      start_ = start;
      length_ = length;
      // Taken: a flock(2) lock on the whole file is the one kind it cannot have excluded. An
      // exclusive flock of its own excludes those too, for as long as the range is held.
      // Refused, or where the system cannot take one, /proc/locks says whether another
      // holder has one (a file system that makes flock a POSIX lock refuses it under this
      // program's own range lock).
      const FlockTry own = TryFlock(fd);
      flockHeld_ = own == FlockTry::Taken;
      if (flockHeld_) return Outcome::Taken;
      const auto flock = FlockOnFile(device, inode);
      if (!flock) return Outcome::Taken;
      Release();
      holderPid_ = flock->pid;
      holderKind_ = HolderKind::Flock;
    } else if (errno == EAGAIN || errno == EACCES) {
      holderPid_ = ConflictingHolder(fd, start, length);
      holderKind_ = HolderKind::RecordLock;
    } else if (errno != EINTR) {
      error_ = errno;
      return Outcome::Failed;
    }
    // An ending signal held off by the caller is not kept waiting for the lock.
    if (std::chrono::steady_clock::now() >= until || EndingSignalsNoted::Arrived() != 0) {
      return Outcome::Busy;
    }
    std::this_thread::sleep_for(AskEvery);
  }
}

void RangeLock::Release() {
  if (fd_ < 0) return;
  if (flockHeld_) (void)::flock(fd_, LOCK_UN);
  flockHeld_ = false;
  struct flock unlock = RangeOf(F_UNLCK, start_, length_);
  (void)::fcntl(fd_, F_OFD_SETLK, &unlock);
  fd_ = -1;
}

}  // namespace talmera
