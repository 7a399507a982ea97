// A program run in an 80x25 pseudo-terminal for the benchmarks: start it, read what it sends,
// type keys, wait for it to end. Kept free of the test framework so `make bench` needs none.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace talmera::bench {

class PtyRun {
 public:
  /// Starts `argv` in `dir` on a fresh 80x25 terminal of type xterm-256color.
  PtyRun(const std::vector<std::string>& argv, const std::string& dir) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
      std::perror("forkpty");
      std::exit(2);
    }
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("LC_ALL");
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  /// Reads for at most `ms`; false when nothing came (or the program has gone).
  bool ReadOnce(int ms) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, ms) <= 0) return false;
    char buffer[8192];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      gone_ = true;
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    lastOutput_ = Clock::now();
    return true;
  }
  /// Reads until `text` has been sent; false after `timeoutMs` or when the program is gone.
  bool WaitForOutput(std::string_view text, int timeoutMs = 10000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text) == std::string::npos) {
      if (gone_ || Clock::now() >= until) return false;
      ReadOnce(5);
    }
    return true;
  }
  /// Reads until nothing has come for `quietMs`.
  void WaitQuiet(int quietMs) {
    while (!gone_ && ReadOnce(quietMs)) {
    }
  }
  /// Reads everything until the program has closed the terminal, then reaps it.
  void WaitForEnd(int timeoutMs = 10000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!gone_ && Clock::now() < until) ReadOnce(20);
    Reap();
  }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  const std::string& Output() const { return output_; }
  int ExitStatus() const { return status_; }
  /// When the last output came.
  Clock::time_point LastOutputAt() const { return lastOutput_; }
  /// The program's peak resident memory in KB, once it has ended.
  long PeakResidentKb() const { return usage_.ru_maxrss; }

 private:
  void Reap() {
    if (ended_) return;
    ::wait4(pid_, &status_, 0, &usage_);
    ended_ = true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool gone_ = false;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
  Clock::time_point lastOutput_{};
  std::string output_;
};

}  // namespace talmera::bench
