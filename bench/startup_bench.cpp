// Measures start-up: the time from starting talmera in a sample BBS until its splash screen has
// been drawn on an 80x25 pseudo-terminal, against starting `true` on the same kind of terminal
// (the cost of a process and a terminal, the floor).
//
//   startup-bench [ROUNDS]        (run by `make bench`, built in Release)
#include <filesystem>
#include <string>
#include <vector>

#include "pty_run.h"

namespace {

namespace bench = talmera::bench;
using talmera::bench::Clock;
using talmera::bench::Median;
using talmera::bench::PtyRun;
using talmera::bench::SecondsSince;

constexpr std::string_view SplashText = "Press any key";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::string talmera = bench::ToolPath(argv[0], "talmera");
  const std::string dir = bench::ScratchDirectory();
  bench::MakeSample("startup-bench", bench::ToolPath(argv[0], "make-sample-bbs"), dir, 25);

  std::vector<double> program, floor;
  for (int round = 0; round < rounds; ++round) {
    {
      const auto start = Clock::now();
      PtyRun run({"/bin/true"}, dir);
      run.WaitForEnd();
      floor.push_back(SecondsSince(start));
    }
    {
      const auto start = Clock::now();
      PtyRun run({talmera}, dir);
      if (!run.WaitForOutput(SplashText)) {
        std::fprintf(stderr, "startup-bench: the splash screen did not appear\n");
        return 1;
      }
      program.push_back(SecondsSince(start));
    }
  }
  std::filesystem::remove_all(dir);

  const double t = Median(program) * 1000;
  const double f = Median(floor) * 1000;
  const std::string heading = "start-up (median of " + std::to_string(rounds) + " runs)";
  std::printf("%-34s %10s %10s %7s\n", heading.c_str(), "talmera", "true", "ratio");
  std::printf("%-34s %8.2fms %8.2fms %7.2f\n", "start to the drawn splash screen", t, f, t / f);
  return 0;
}
