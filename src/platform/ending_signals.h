// The signals that end a program from outside, and what the program does before it lets one
// end it: a running command processor ended, the program's own files removed (own_files.h),
// then the same signal raised again at its default, so that whoever waits for the program
// sees it ended by that signal. Also a way to hold them off while something must not be cut
// in two: a file coming into being or going away, a child's pid being set or cleared.
#pragma once

#include <signal.h>

#include <span>

namespace talmera {

/// Every catchable signal whose default ends the program and that comes from outside: SIGHUP,
/// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
/// SIGSTKFLT and the real-time signals, but not the lease's own signal (lease_signal.h).
/// SIGPIPE is not among them: where output goes to a pipe, it is added by the caller.
std::span<const int> EndingSignals();

/// Blocks the ending signals and SIGPIPE in the calling thread for as long as it lives; they
/// arrive when it goes.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

/// The ending signals and SIGPIPE, for a thread's mask.
sigset_t EndingSignalSet();

/// Holds the ending signals off for as long as it lives by noting them instead of ending the
/// program: a run that must not be cut between two steps asks Arrived() between them (a read
/// of a flag, no system call). When it goes, the handlers before it are put back and a signal
/// that arrived meanwhile is raised again, to end the program as it would have. A signal
/// that was ignored stays ignored. One at a time, in the main thread.
class EndingSignalsNoted {
 public:
  EndingSignalsNoted();
  ~EndingSignalsNoted();
  EndingSignalsNoted(const EndingSignalsNoted&) = delete;
  EndingSignalsNoted& operator=(const EndingSignalsNoted&) = delete;

  /// The first ending signal that arrived since (0: none).
  static int Arrived();
};

/// Ends a running command processor, removes the program's own files, and ends the program by
/// `signo` at its default disposition (with exit status 128 + signo should the signal not end
/// it). For signal handlers: async-signal-safe.
[[noreturn]] void EndBySignal(int signo);

/// Whether standard output or standard error goes to a pipe or a socket, where a reader that
/// goes away sends SIGPIPE.
bool OutputGoesToAPipe();

/// For a program without a terminal of its own (the command line, the command processor):
/// each ending signal, and SIGPIPE when `withPipe`, ends the program through EndBySignal. A
/// signal that was ignored when the program started stays ignored.
void EndBySignalOnEndingSignals(bool withPipe);

}  // namespace talmera
