// A write lock on a range of bytes of an open file, as a write in place holds it over each
// batch of records it changes: an open-file-description lock (F_OFD_SETLK), so that a Linux
// program's POSIX or OFD lock on a record is never written under. It is asked for without
// waiting on the system and asked again for a few seconds at most, since F_OFD_SETLKW has no
// timeout: a holder that never lets go holds the write up no longer than that. A flock(2)
// lock does not conflict with fcntl locks, so the range comes with an exclusive flock on the
// file's own open file, asked for without waiting and held as long as the range: another
// program's flock is waited for the same way (and named from /proc/locks, read only then),
// and one asked for meanwhile waits for the lock's few microseconds.
#pragma once

#include <cstdint>

namespace talmera {

class RangeLock {
 public:
  enum class Outcome {
    Taken,  // held until Release or the end of the lock's life
    Busy,   // another holder kept a conflicting lock for the whole wait; Holder() says who
    Failed  // the system refused the lock itself; Error() says why
  };

  /// Which kind of lock kept the range: a POSIX or OFD record lock, or a flock(2) lock.
  enum class HolderKind { RecordLock, Flock };

  RangeLock() = default;
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  ~RangeLock() { Release(); }

  /// Locks bytes [start, start + length) of the file open at `fd` (the file `device`,
  /// `inode`) for writing, asking every few milliseconds for up to `waitMs`, or until an
  /// ending signal arrives that the caller notes (EndingSignalsNoted; Busy then too).
  Outcome Take(int fd, uint64_t device, uint64_t inode, uint64_t start, uint64_t length,
               int waitMs);
  /// Gives the lock up; nothing when none is held.
  void Release();

  /// After Busy: the holder's pid (-1 when the system names none, as for an OFD lock) and
  /// the kind of its lock.
  int HolderPid() const { return holderPid_; }
  HolderKind Holder() const { return holderKind_; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
  bool flockHeld_ = false;
  int holderPid_ = -1;
  HolderKind holderKind_ = HolderKind::RecordLock;
  int error_ = 0;
};

}  // namespace talmera
