// The lock that lets one writing run at a time work in a data directory: flock(2) held on a
// read-only descriptor of the directory itself. Every run that writes there (a pass, a
// restore, the removal of what a dead run left) takes it first and holds it to its last step,
// so the user files of one directory, their work files and their backups are written one at a
// time. Readers never take it.
#pragma once

#include <string>

namespace talmera {

class DirectoryLock {
 public:
  enum class Outcome {
    Taken,  // held from now until Release or the end of the lock's life
    Busy,   // another run holds it
    Failed  // the directory cannot be opened or locked; Error() says why
  };

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { Release(); }

  /// Locks the directory at `hostPath` without waiting. The descriptor is never handed to a
  /// child.
  Outcome Take(const std::string& hostPath);
  /// Gives the lock up; nothing when none is held.
  void Release();
  bool Held() const { return fd_ >= 0; }
  /// The directory's descriptor while held (-1 otherwise), for operations relative to it.
  int Descriptor() const { return fd_; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace talmera
