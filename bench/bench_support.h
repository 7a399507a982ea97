// What every benchmark needs: a clock, the median of rounds, the plain copy they are measured
// against, its tools beside it, and a sample
// BBS in a scratch directory. Kept free of the test framework so `make bench` needs none.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talmera::bench {

using Clock = std::chrono::steady_clock;

/// Ends the benchmark over a failed system call.
[[noreturn]] inline void Fail(const char* what) {
  std::perror(what);
  std::exit(2);
}

/// cp and sync, the floor the passes are measured against: `from` copied through a 256 KB
/// buffer into a new `to`, and the copy put on the disk.
inline void CopyAndSync(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) Fail("open");
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) Fail("read");
    if (got == 0) break;
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) Fail("write");
  }
  if (::fsync(out) != 0) Fail("fsync");
  ::close(in);
  ::close(out);
}

inline double SecondsSince(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// The path of `name`, built beside the benchmark started as `argv0`.
inline std::string ToolPath(const char* argv0, std::string_view name) {
  return (std::filesystem::absolute(argv0).parent_path() / name).string();
}

/// A fresh directory under /tmp; ends the benchmark when it cannot be made.
inline std::string ScratchDirectory() {
  char pattern[] = "/tmp/talmera-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

/// Runs the sample BBS generator for `dir` with `users` users; ends the benchmark `program`
/// when it fails.
inline void MakeSample(const char* program, const std::string& generator, const std::string& dir,
                       long users) {
  const std::string command =
      generator + " " + dir + " --users " + std::to_string(users) + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "%s: %s failed\n", program, command.c_str());
    std::exit(2);
  }
}

}  // namespace talmera::bench
