// Measures the rewrite pass against a plain copy of the same user file with fsync (what cp and
// sync cost), for user files of 1,000, 10,000 and 100,000 records made by the sample
// generator. Each size runs in a fresh child process, so the peak resident memory is that
// size's own.
//
//   rewrite-bench [SIZE...]        (run by `make bench`, built in Release)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "model/data_paths.h"
#include "model/pending_changes.h"
#include "screens/write/rewrite_pass.h"
#include "terminal/console.h"

namespace {

using talmera::PendingChanges;
namespace bench = talmera::bench;

constexpr int Rounds = 3;  // each measurement is the median of this many runs

/// Answers the three questions: write, include the sysop, no backup.
class Answers : public talmera::KeySource {
 public:
  talmera::PcKey NextKey(const talmera::Console&) override {
    static constexpr char Keys[] = "YYN";
    return talmera::PcKey{static_cast<uint8_t>(Keys[next_++ % 3]), 0};
  }

 private:
  std::size_t next_ = 0;
};

/// Every mode and setting at work.
PendingChanges EverythingPending() {
  PendingChanges p;
  p.arMode = 3;
  p.acMode = 3;
  for (std::size_t i = 0; i < p.arSelected.size(); i += 2) p.arSelected[i] = 1;
  for (std::size_t i = 0; i < p.acSelected.size(); i += 3) p.acSelected[i] = 1;
  p.clearScreen = 1;
  p.fullScreenEditor = 2;
  p.hotKeys = 1;
  p.mailbox = 2;
  p.screenPause = 1;
  return p;
}

/// cp and sync: the file copied through a 256 KB buffer, the copy put on the disk.
double PlainCopy(const std::string& from, const std::string& to) {
  const auto start = bench::Clock::now();
  bench::CopyAndSync(from, to);
  return bench::SecondsSince(start);
}

double RewritePass(const std::string& dataDir) {
  const talmera::DataPaths paths = talmera::DataPathsBeside(dataDir + "/USERS.DAT");
  Answers answers;
  talmera::Console console(answers);
  talmera::RunState run;
  const auto start = bench::Clock::now();
  talmera::RewriteUserFile(console, run, EverythingPending(), paths);
  const double seconds = bench::SecondsSince(start);
  if (run.changesWritten != 1) {
    std::fprintf(stderr, "rewrite-bench: the pass did not complete\n");
    std::exit(2);
  }
  return seconds;
}

struct Result {
  long records;
  double passSeconds;
  double copySeconds;
  long peakKb;
};

/// Runs in a child process of its own: makes the sample and measures.
Result MeasureSize(long records, const std::string& generator) {
  const bench::SampleBbs bbs("rewrite-bench", generator, records);
  const std::string dataDir = bbs.DataDir();
  const auto times = bench::TimePair(
      [&] { return RewritePass(dataDir); },
      [&] { return PlainCopy(dataDir + "/USERS.DAT", dataDir + "/COPY.DAT"); }, Rounds);
  if (!times) std::_Exit(2);
  return Result{records, times->measure, times->floor, bench::PeakResidentKb()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {1000, 10000, 100000});
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");

  std::printf("%10s %12s %12s %7s %12s\n", "records", "pass (s)", "copy (s)", "ratio",
              "peak RSS (KB)");
  for (const long records : sizes) {
    const auto measured =
        bench::InChildProcess<Result>([&] { return MeasureSize(records, generator); });
    if (!measured) {
      std::fprintf(stderr, "rewrite-bench: the run for %ld records failed\n", records);
      return 1;
    }
    const Result& result = *measured;
    std::printf("%10ld %12.4f %12.4f %7.2f %12ld\n", result.records, result.passSeconds,
                result.copySeconds, result.passSeconds / result.copySeconds, result.peakKb);
  }
  return 0;
}
