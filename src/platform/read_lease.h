// A read lease on a user file: the system's promise that no descriptor of the file is open
// for writing anywhere while it is held, and its word, at once, when someone opens it for
// writing or truncates it. A thread of its own answers that word by giving the lease up, so
// that the opener goes on without waiting, whatever the rest of the program is doing; the
// holder learns of it from Lost(). A stop from the terminal (SIGTSTP, SIGTTIN, SIGTTOU) gives
// the lease up too before the program stops, so a stopped program never holds an opener up.
// A lease does not see a rename, link or unlink of the file's name.
#pragma once

#include <signal.h>

namespace talmera {

/// Blocks the lease's signal (and SIGIO, which the system sends instead when it cannot queue
/// it) in the calling thread, and so in every thread it starts from now on. Called at the
/// very start of the program, before any thread exists.
void BlockLeaseSignal();

class ReadLease {
 public:
  enum class Outcome {
    Held,         // held from now until Release, or until Lost()
    WritersOpen,  // a descriptor of the file is open for writing somewhere (EAGAIN)
    Unavailable,  // no lease can be had here: no right to one (EACCES), or a file system
                  // without leases (EINVAL)
    Failed        // any other failure; Error() says why
  };

  ReadLease() = default;
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease() { Release(); }

  /// Takes a read lease on the file open at `fd`, which must be open for reading only. One
  /// lease at a time in the program, held and given up by one thread, which takes no break
  /// signal while it holds it.
  Outcome Take(int fd);
  /// Asks for the lease once more while it is held: false when it was lost or a writer is on
  /// its way (its open has begun but not yet returned). A lease lost is not taken again.
  bool StillUnbroken();
  /// True once someone opened the file for writing, or a stop signal came, since Take.
  bool Lost() const;
  /// True when the loss came from a stop signal rather than from an opener.
  bool LostToStop() const;
  /// Gives the lease up and ends its thread; nothing when none is held.
  void Release();
  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  void RestoreHolderMask();

  int fd_ = -1;            // a duplicate of the caller's descriptor, the lease's own
  sigset_t holderMask_{};  // the holder thread's mask before Take
  bool taken_ = false;     // a lease was held since the last Take
  int error_ = 0;
};

/// Holds the stop signals off while it lives (a lease given up in the last step before a
/// rename would come too late); they arrive when it goes.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

}  // namespace talmera
