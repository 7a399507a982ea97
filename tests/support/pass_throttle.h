// Holding a running program at the moment a test needs, however fast the machine: the program
// runs in short slices (SIGCONT, a fraction of a millisecond, SIGSTOP) and a condition on its
// files is checked between slices, so it is caught, stopped, inside a pass that a plain wait
// would only see finished.
//
//   ASSERT_TRUE(throttle::SendHeld(s, "n"));   // the key that starts the pass
//   ASSERT_TRUE(throttle::HoldWhen(s, [&] { return throttle::SizeOf(work) >= half; }));
//   ...                          // the program is stopped here: kill it, or change its files
//   throttle::Release(s);        // or let it run on
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "pty_session.h"

namespace talmera::throttle {

/// A file's size, -1 when it does not exist.
inline off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

/// True when the process is stopped by a signal.
inline bool IsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() &&
         (line[end + 2] == 'T' || line[end + 2] == 't');
}

/// Stops the program and waits until it is; false when it ended instead.
inline bool StopNow(PtySession& s) {
  s.Signal(SIGSTOP);
  for (int tries = 0; tries < 100000; ++tries) {
    if (IsStopped(s.Pid())) return true;
    s.PumpAvailable();
    if (!s.Running()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return false;
}

/// Runs the program in slices of `sliceUs` microseconds until `reached()` holds between two
/// slices, and leaves it stopped there. False (the program not stopped) when it ended first or
/// the timeout passed.
inline bool HoldWhen(PtySession& s, const std::function<bool()>& reached, int timeoutMs = 30000,
                     int sliceUs = 200) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (!StopNow(s)) return false;
  while (!reached()) {
    if (std::chrono::steady_clock::now() >= until) {
      s.Signal(SIGCONT);
      return false;
    }
    s.Signal(SIGCONT);
    std::this_thread::sleep_for(std::chrono::microseconds(sliceUs));
    if (!StopNow(s)) return false;
  }
  return true;
}

/// Runs the program in slices until the file at `path` has at least `bytes`, and leaves it
/// stopped there. The slices follow the file's growth: each covers about half of what is left
/// at the rate seen so far, grows at most twofold from one to the next and stays short near
/// the goal, so a slow program (an unoptimised build, a loaded machine) gets there about as
/// soon as a fast one without running past it. False (the program not stopped) when it ended
/// first, the file went away after it had been seen, or the timeout passed.
inline bool HoldAtSize(PtySession& s, const std::string& path, off_t bytes, int timeoutMs = 90000,
                       int minSliceUs = 200) {
  using Clock = std::chrono::steady_clock;
  constexpr off_t NearGoal = 4 * 256 * 1024;  // a few of the writer's buffers
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (!StopNow(s)) return false;
  double bytesPerUs = 0;
  double sliceUs = minSliceUs;
  bool seen = false;
  for (off_t size = SizeOf(path); size < bytes; size = SizeOf(path)) {
    seen = seen || size >= 0;
    if (Clock::now() >= until || (seen && size < 0)) {
      s.Signal(SIGCONT);
      return false;
    }
    double wanted = minSliceUs;
    if (bytesPerUs > 0 && size >= 0 && bytes - size > NearGoal) {
      wanted = static_cast<double>(bytes - size) / bytesPerUs / 2;
    }
    sliceUs = std::clamp(wanted, static_cast<double>(minSliceUs), std::min(2 * sliceUs, 20000.0));
    const auto start = Clock::now();
    s.Signal(SIGCONT);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(sliceUs)));
    if (!StopNow(s)) return false;
    const double ranUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const off_t grown = SizeOf(path) - std::max<off_t>(size, 0);
    if (grown > 0 && ranUs > 0) bytesPerUs = static_cast<double>(grown) / ranUs;
  }
  return true;
}

/// Stops the program, then sends it `bytes`: what they start is caught from its first step by
/// HoldWhen, however quickly it would have run. False when the program ended instead.
inline bool SendHeld(PtySession& s, std::string_view bytes) {
  if (!StopNow(s)) return false;
  s.Send(bytes);
  return true;
}

/// Lets a held program run on.
inline void Release(PtySession& s) { s.Signal(SIGCONT); }

}  // namespace talmera::throttle
