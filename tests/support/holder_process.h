// A host process that holds a file as a BBS node might: a forked child that opens, locks or
// renames itself as its set-up says, then waits until it is ended.
#pragma once

#include <functional>

namespace talmera {

class HolderProcess {
 public:
  /// When the child tells the parent it is ready: once its set-up has succeeded, or before
  /// the set-up starts (for a set-up that blocks, such as a lock it must wait for).
  enum class ReadyWhen { SetUpDone, SetUpStarts };

  /// Forks a child that runs `setUp` (only system calls that are safe after a fork: open,
  /// fcntl, flock, prctl...), then waits. The constructor returns once the child is ready
  /// or has failed.
  explicit HolderProcess(const std::function<bool()>& setUp,
                         ReadyWhen readyWhen = ReadyWhen::SetUpDone);
  ~HolderProcess() { End(); }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  /// Whether the child runs and its set-up succeeded (or, with SetUpStarts, has begun).
  bool Ready() const { return ready_; }
  int Pid() const { return pid_; }
  /// Whether the child still runs (one that has ended is reaped).
  bool Alive();
  /// Ends the child (SIGKILL) and reaps it; nothing when it has already been ended.
  void End();

 private:
  int pid_ = -1;
  bool ready_ = false;
};

}  // namespace talmera
