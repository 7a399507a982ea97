// What every benchmark needs: a clock, the median of rounds, its tools beside it, and a sample
// BBS in a scratch directory. Kept free of the test framework so `make bench` needs none.
#pragma once

#include <stdlib.h>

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
