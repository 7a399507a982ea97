/*
 * Forks a child that runs the set-up and reports one byte through a pipe, 'R' or 'F', which the
 * constructor blocks on; Alive and End then reap the child and reset pid_ and ready_.
 */
#include "holder_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace talmera {

HolderProcess::HolderProcess(const std::function<bool()>& setUp, ReadyWhen readyWhen) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipeFds[0]);
    const auto tell = [&](char c) { (void)!::write(pipeFds[1], &c, 1); };
    if (readyWhen == ReadyWhen::SetUpStarts) tell('R');
    const bool done = setUp();
    if (readyWhen == ReadyWhen::SetUpDone) tell(done ? 'R' : 'F');
    ::close(pipeFds[1]);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  // The parent's write end is closed by now, so a child that dies before reporting gives end of
  // file, got 0, instead of a read that never returns.
  if (pid_ > 0) {
    char answer = 0;
    long got = 0;
    do {
      got = ::read(pipeFds[0], &answer, 1);
    } while (got < 0 && errno == EINTR);
    ready_ = got == 1 && answer == 'R';
  }
  ::close(pipeFds[0]);
}

bool HolderProcess::Alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  ready_ = false;
  return false;
}

void HolderProcess::End() {
  if (pid_ <= 0) return;
  (void)::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ready_ = false;
}

}  // namespace talmera
