// Measures what the journal costs a write: the engine's pass over a user file in which every
// record changes, with its journal entry (both digests, every changed record, the entry put
// on the disk before the rename) and without, for files of 100,000 and 1,000,000 records made
// by the sample generator. The goal: with the journal within 1.05 times the pass without.
//
//   journal-bench [SIZE...]        (run by `make bench`, built in Release)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/journal_writer.h"
#include "engine/pass.h"
#include "model/data_paths.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 3;  // each measurement is the median of this many runs

/// One pass that changes every record (a setting's bit turned over), journaled or not. The
/// journal is removed after each, so that every entry is written to an empty one.
double Pass(const talmera::DataPaths& paths, const std::string& journalPath, bool journaled) {
  talmera::PassSteps steps;
  if (journaled) {
    steps.journal = [] {
      talmera::JournalContext context;
      context.how = "journal-bench";
      context.includeSysop = true;
      return context;
    };
  }
  const auto start = bench::Clock::now();
  const talmera::PassOutcome outcome = talmera::RunRecordPass(
      paths,
      [](int64_t, talmera::UserRecord& record) {
        record[talmera::FlagBytesOffset + 1] ^= 0x08;
        return true;
      },
      {}, steps);
  const double seconds = bench::SecondsSince(start);
  if (outcome.status != talmera::PassStatus::Written || (journaled && outcome.journalId == 0)) {
    std::fprintf(stderr, "journal-bench: the pass did not complete\n");
    std::exit(2);
  }
  std::filesystem::remove(journalPath);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");

  std::printf("%10s %16s %16s %7s\n", "records", "journaled (s)", "without (s)", "ratio");
  for (const long records : sizes) {
    const std::string dir = bench::ScratchDirectory();
    bench::MakeSample("journal-bench", generator, dir, records);
    const std::string users = dir + "/DATA/USERS.DAT";
    const talmera::DataPaths paths = talmera::DataPathsBeside(users);
    const std::string journal = dir + "/DATA/USERS.JNL";
    std::vector<double> with, without;
    // Each goes first in turn, so that neither always meets what the other left the system
    // to do (dirty pages, a freed file).
    for (int round = 0; round < 2 * Rounds; ++round) {
      const bool journaledFirst = round % 2 == 1;
      (journaledFirst ? with : without).push_back(Pass(paths, journal, journaledFirst));
      (journaledFirst ? without : with).push_back(Pass(paths, journal, !journaledFirst));
    }
    std::filesystem::remove_all(dir);
    const double journaled = bench::Median(with);
    const double plain = bench::Median(without);
    std::printf("%10ld %16.4f %16.4f %7.3f\n", records, journaled, plain, journaled / plain);
    std::fflush(stdout);
  }
  return 0;
}
