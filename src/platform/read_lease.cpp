#include "platform/read_lease.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/lease_signal.h"

namespace talmera {

namespace {

constexpr std::array<int, 3> StopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the lease's thread and the stop signals' handler share with its holder. One lease at
// a time, so plain statics; the handler reads only what is async-signal-safe.
volatile sig_atomic_t leaseFd = -1;
volatile sig_atomic_t lost = 0;
volatile sig_atomic_t lostToStop = 0;
std::array<struct sigaction, StopSignals.size()> savedStopActions{};
std::array<bool, StopSignals.size()> stopHandled{};

/// The lease given up at once: an opener waiting on it goes on.
void GiveUp(int fd) {
  if (fd >= 0) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  lost = 1;
}

void OnStopSignal(int signo) {
  const int saved = errno;
  GiveUp(leaseFd);
  lostToStop = 1;
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    if (StopSignals[i] != signo || !stopHandled[i]) continue;
    const struct sigaction& before = savedStopActions[i];
    if (before.sa_handler == SIG_DFL) {
      // Stop as the signal would have: it is delivered again, at its default, once this
      // handler returns and unblocks it.
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      (void)::sigaction(signo, &fallback, nullptr);
      stopHandled[i] = false;
      (void)::raise(signo);
    } else if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_IGN) {
      before.sa_handler(signo);
    }
  }
  errno = saved;
}

void InstallStopHandlers() {
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    stopHandled[i] = false;
    struct sigaction before {};
    if (::sigaction(StopSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
      continue;
    savedStopActions[i] = before;
    stopHandled[i] = true;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int other : StopSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(StopSignals[i], &action, nullptr);
  }
}

void RestoreStopHandlers() {
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    if (!stopHandled[i]) continue;
    stopHandled[i] = false;
    (void)::sigaction(StopSignals[i], &savedStopActions[i], nullptr);
  }
}

// ---- The lease's thread: it blocks every signal and takes only the lease's, by sigwaitinfo.

struct LeaseThread {
  pthread_t thread{};
  bool running = false;
  volatile sig_atomic_t stopping = 0;
  std::mutex mutex;
  std::condition_variable started;
  pid_t tid = 0;
  int fd = -1;
};
LeaseThread leaseThread;

/// The signals that tell of a break: the lease's own, and SIGIO, which the system sends
/// instead when it cannot queue the lease's (and whose default would end the program).
sigset_t BreakSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, LeaseSignal());
  sigaddset(&set, SIGIO);
  return set;
}

void* AnswerBreaks(void*) {
  {
    const std::lock_guard<std::mutex> hold(leaseThread.mutex);
    leaseThread.tid = static_cast<pid_t>(::syscall(SYS_gettid));
  }
  leaseThread.started.notify_all();
  const sigset_t only = BreakSignals();
  for (;;) {
    siginfo_t info{};
    if (::sigwaitinfo(&only, &info) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (leaseThread.stopping != 0) break;
    // Sent by the system (not by pthread_kill): someone is opening the file for writing.
    if (info.si_code != SI_TKILL && info.si_code != SI_USER && info.si_code != SI_QUEUE) {
      GiveUp(leaseThread.fd);
    }
  }
  return nullptr;
}

/// Starts the thread with every signal blocked from its first instruction on; its thread id,
/// or 0 when it could not be started.
pid_t StartLeaseThread(int fd) {
  leaseThread.fd = fd;
  leaseThread.stopping = 0;
  leaseThread.tid = 0;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  (void)::pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool created = ::pthread_create(&leaseThread.thread, nullptr, &AnswerBreaks, nullptr) == 0;
  (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!created) return 0;
  leaseThread.running = true;
  std::unique_lock<std::mutex> hold(leaseThread.mutex);
  leaseThread.started.wait(hold, [] { return leaseThread.tid != 0; });
  return leaseThread.tid;
}

void StopLeaseThread() {
  if (!leaseThread.running) return;
  leaseThread.stopping = 1;
  (void)::pthread_kill(leaseThread.thread, LeaseSignal());
  (void)::pthread_join(leaseThread.thread, nullptr);
  leaseThread.running = false;
  leaseThread.fd = -1;
}

}  // namespace

void BlockLeaseSignal() {
  const sigset_t set = BreakSignals();
  (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ReadLease::Outcome ReadLease::Take(int fd) {
  Release();
  error_ = 0;
  taken_ = false;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    error_ = errno;
    return Outcome::Failed;
  }
  // The holder's thread takes no break signal either, whether or not the program blocked
  // them at its start: they are the lease thread's alone.
  const sigset_t breaks = BreakSignals();
  (void)::pthread_sigmask(SIG_BLOCK, &breaks, &holderMask_);
  const pid_t tid = StartLeaseThread(own);
  if (tid == 0) {
    error_ = EAGAIN;
    ::close(own);
    (void)::pthread_sigmask(SIG_SETMASK, &holderMask_, nullptr);
    return Outcome::Failed;
  }
  f_owner_ex owner{};
  owner.type = F_OWNER_TID;
  owner.pid = tid;
  lost = 0;
  lostToStop = 0;
  int result = ::fcntl(own, F_SETSIG, LeaseSignal());
  if (result == 0) result = ::fcntl(own, F_SETOWN_EX, &owner);
  if (result == 0) result = ::fcntl(own, F_SETLEASE, F_RDLCK);
  if (result != 0) {
    const int error = errno;
    StopLeaseThread();
    ::close(own);
    RestoreHolderMask();
    if (error == EAGAIN || error == EBUSY) return Outcome::WritersOpen;
    if (error == EACCES || error == EPERM || error == EINVAL || error == ENOSYS) {
      error_ = error;
      return Outcome::Unavailable;
    }
    error_ = error;
    return Outcome::Failed;
  }
  fd_ = own;
  taken_ = true;
  leaseFd = own;
  InstallStopHandlers();
  return Outcome::Held;
}

bool ReadLease::StillUnbroken() {
  if (fd_ < 0 || lost != 0) return false;
  if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) return lost == 0;
  return false;
}

bool ReadLease::Lost() const { return taken_ && lost != 0; }

bool ReadLease::LostToStop() const { return taken_ && lostToStop != 0; }

void ReadLease::Release() {
  if (fd_ < 0) return;
  RestoreStopHandlers();
  (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
  leaseFd = -1;
  StopLeaseThread();
  ::close(fd_);
  fd_ = -1;
  RestoreHolderMask();
}

void ReadLease::RestoreHolderMask() {
  // Break signals that came after the lease was given up are of no use: they are taken
  // before the caller's own mask comes back.
  const sigset_t breaks = BreakSignals();
  const timespec none{0, 0};
  while (::sigtimedwait(&breaks, nullptr, &none) > 0) {
  }
  (void)::pthread_sigmask(SIG_SETMASK, &holderMask_, nullptr);
}

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : StopSignals) sigaddset(&set, signo);
  (void)::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
  (void)::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace talmera
