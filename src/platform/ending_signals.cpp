/*
 * Turns signals that would end the program into a clean-up followed by death from the same signal,
 * a note to act on later, or a block in the calling thread. These ways share one signal list,
 * built on first use, to which SIGPIPE is added separately. Noting keeps its state at file level,
 * because a handler is given only the signal number, so two noting objects must not overlap.
 */
#include "platform/ending_signals.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/lease_signal.h"
#include "platform/own_files.h"
#include "platform/process.h"

namespace talmera {

namespace {

constexpr std::array<int, 12> FixedEndingSignals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT,
};

struct SignalList {
  std::array<int, 128> signals{};
  std::size_t count = 0;
};

SignalList MakeList() {
  SignalList list;
  for (int signo : FixedEndingSignals) list.signals[list.count++] = signo;
  // glibc works out SIGRTMIN at run time, so this range cannot join the constexpr array above.
  for (int signo = SIGRTMIN; signo <= SIGRTMAX && list.count < list.signals.size(); ++signo) {
    if (signo != LeaseSignal()) list.signals[list.count++] = signo;
  }
  return list;
}

void OnEndingSignal(int signo) { EndBySignal(signo); }

}  // namespace

std::span<const int> EndingSignals() {
  static const SignalList list = MakeList();
  return {list.signals.data(), list.count};
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : EndingSignals()) sigaddset(&set, signo);
  sigaddset(&set, SIGPIPE);
  return set;
}

namespace {

volatile sig_atomic_t notedSignal = 0;
struct sigaction noted[NSIG];
bool replaced[NSIG];

void NoteSignal(int signo) {
  // The first signal wins: SIGINT followed by SIGTERM leaves SIGINT noted.
  if (notedSignal == 0) notedSignal = signo;
}

}  // namespace

EndingSignalsNoted::EndingSignalsNoted() {
  // Cleared before any handler goes in; clearing it later could lose a signal that had just been
  // noted.
  notedSignal = 0;
  struct sigaction note {};
  note.sa_handler = &NoteSignal;
  // Blocking the whole set while the handler runs keeps a second ending signal from coming between
  // its test and its store.
  note.sa_mask = EndingSignalSet();
  note.sa_flags = SA_RESTART;
  std::vector<int> signals(EndingSignals().begin(), EndingSignals().end());
  signals.push_back(SIGPIPE);
  for (const int signo : signals) {
    // The old disposition is saved before the new one is set, and a signal that is ignored or
    // cannot be changed stays false here, so the destructor leaves it alone.
    replaced[signo] = ::sigaction(signo, nullptr, &noted[signo]) == 0 &&
                      noted[signo].sa_handler != SIG_IGN && ::sigaction(signo, &note, nullptr) == 0;
  }
}

EndingSignalsNoted::~EndingSignalsNoted() {
  for (int signo = 1; signo < NSIG; ++signo) {
    if (!replaced[signo]) continue;
    ::sigaction(signo, &noted[signo], nullptr);
    replaced[signo] = false;
  }
  // Raised only after the loop has put the earlier handlers back; before that, NoteSignal would
  // merely note it again.
  if (const int signo = notedSignal; signo != 0) {
    notedSignal = 0;
    (void)::raise(signo);
  }
}

int EndingSignalsNoted::Arrived() { return notedSignal; }

EndingSignalsBlocked::EndingSignalsBlocked() {
  const sigset_t set = EndingSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Restores the saved mask instead of unblocking the set, so signals already blocked beforehand
// stay blocked and nested objects work.
EndingSignalsBlocked::~EndingSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void EndBySignal(int signo) {
  EndRunningChild();
  RemoveOwnFiles();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signo, &fallback, nullptr);
  // Inside its handler the signal is blocked: let it through now, at its default.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  (void)::raise(signo);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Reached only if the signal did not end the process: SIGTERM (15) gives status 143. Unlike
  // exit, _exit runs no atexit handlers and flushes no stdio, which a signal handler must not do.
  _exit(128 + signo);
}

// A closed descriptor makes fstat fail and counts as no pipe.
bool OutputGoesToAPipe() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return true;
  }
  return false;
}

void EndBySignalOnEndingSignals(bool withPipe) {
  const sigset_t mask = EndingSignalSet();
  const auto install = [&](int signo) {
    struct sigaction old {};
    if (::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    action.sa_mask = mask;  // one clean-up at a time
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
  };
  for (int signo : EndingSignals()) install(signo);
  if (withPipe) install(SIGPIPE);
}

}  // namespace talmera
