// Measures `talmera apply` against the floor of any safe replace of the same file: a copy
// written beside it, put on the disk, renamed over the original, and the directory put on
// the disk. Both run on the same user file in the same run, alternately; each figure is the
// median of a few rounds. The goal is a ratio of at most 1.1.
//
//   apply-bench [SIZE...]        (run by `make bench`, built in Release; default 100000 1000000)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 3;

/// cp, fsync, rename over the original, fsync of the directory.
double SafeReplace(const std::string& dataDir) {
  const std::string from = dataDir + "/USERS.DAT";
  const std::string to = dataDir + "/USERS.CPY";
  const auto start = bench::Clock::now();
  bench::CopyAndSync(from, to);
  if (::rename(to.c_str(), from.c_str()) != 0) bench::Fail("rename");
  const int dir = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) bench::Fail("fsync of the directory");
  ::close(dir);
  return bench::SecondsSince(start);
}

/// `talmera apply` with every kind of change, no backup; standard output discarded. A
/// negative time when it failed. The hotkeys go on and off by turns, so that every round
/// changes every record: a write that would change nothing replaces nothing.
double Apply(const std::string& talmera, const std::string& dataDir, int round) {
  const std::string users = dataDir + "/USERS.DAT";
  const auto start = bench::Clock::now();
  const pid_t child = ::fork();
  if (child < 0) bench::Fail("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl(talmera.c_str(), talmera.c_str(), "apply", "--users", users.c_str(), "--ar",
            "exactly:@BDFHJLNPRTVXZ", "--ac", "give:*EL", "--clear-screen", "on", "--fs-editor",
            "off", "--hotkeys", round % 2 == 0 ? "on" : "off", "--mailbox", "closed",
            "--screen-pause", "on", "--no-backup", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const double seconds = bench::SecondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "apply-bench: talmera apply failed (exit %d)\n",
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string talmera = bench::ToolPath(argv[0], "talmera");

  std::printf("%10s %12s %16s %7s\n", "records", "apply (s)", "safe replace (s)", "ratio");
  for (const long records : sizes) {
    const std::string dir = bench::ScratchDirectory();
    bench::MakeSample("apply-bench", generator, dir, records);
    std::vector<double> apply, replace;
    for (int round = 0; round < Rounds; ++round) {
      replace.push_back(SafeReplace(dir + "/DATA"));
      apply.push_back(Apply(talmera, dir + "/DATA", round));
      if (apply.back() < 0) {
        std::filesystem::remove_all(dir);
        return 1;
      }
    }
    std::filesystem::remove_all(dir);
    const double a = bench::Median(apply);
    const double r = bench::Median(replace);
    std::printf("%10ld %12.4f %16.4f %7.2f\n", records, a, r, a / r);
    std::fflush(stdout);
  }
  return 0;
}
