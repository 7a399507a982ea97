// The lock that lets one rewrite pass at a time work on a user file: an exclusive open-file-
// description lock over the whole file. DOS emulators realise DOS share modes and record locks
// as the same kind of lock on the host file, so a BBS node running under one meets it too.
#pragma once

#include <string>

namespace talmera {

class UserFileLock {
 public:
  enum class Outcome {
    Taken,  // held from now until Release or the end of the lock's life
    Busy,   // another program holds a lock on the file, or has just replaced it
    Failed  // the system could not lock it; Error() says why
  };

  UserFileLock() = default;
  UserFileLock(const UserFileLock&) = delete;
  UserFileLock& operator=(const UserFileLock&) = delete;
  ~UserFileLock() { Release(); }

  /// Locks the file open at `fd` without waiting, then makes sure that `hostPath` (links
  /// followed) still leads to it: a file replaced meanwhile counts as busy. Neither the file's
  /// content nor its times are changed. The lock lives on a descriptor of its own, so closing
  /// `fd` does not release it.
  Outcome Take(int fd, const std::string& hostPath);
  /// Gives the lock up; nothing when none is held.
  void Release();
  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace talmera
