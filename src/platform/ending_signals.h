// The signals that end a program from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT), and a way
// to hold them off while something must not be cut in two: a work file coming into being or
// going away, a child's pid being set or cleared.
#pragma once

#include <signal.h>

#include <array>

namespace talmera {

inline constexpr std::array<int, 4> EndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

/// Blocks the ending signals for as long as it lives; they arrive when it goes.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : EndingSignals) sigaddset(&set, signo);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~EndingSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

}  // namespace talmera
