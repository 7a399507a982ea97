// Measures the scans of the command line against the floor of any scan, `cat USERS.DAT >
// /dev/null`, on the same file in the page cache, pair by pair (each going first in turn, the
// median of a few rounds): `talmera summary` (goal: at most 1.5 times the floor) and
// `talmera list --format csv` with its output discarded (goal: at most 3 times).
//
//   scan-bench [SIZE...]        (run by `make bench`, built in Release; default 1000000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 5;

struct Scan {
  const char* name;
  std::vector<std::string> words;  // after "talmera"
  double goal;
};

const std::vector<Scan> Scans = {
    {"summary / cat", {"summary"}, 1.5},
    {"list --format csv / cat", {"list", "--format", "csv"}, 3.0},
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {1000000});
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string talmera = bench::ToolPath(argv[0], "talmera");

  bench::PrintPairHeading("cat (s)");
  for (const long records : sizes) {
    const bench::SampleBbs bbs("scan-bench", generator, records);
    const std::vector<std::string> cat = {"cat", bbs.UsersFile()};
    for (const Scan& scan : Scans) {
      std::vector<std::string> command = {talmera};
      command.insert(command.end(), scan.words.begin(), scan.words.end());
      command.insert(command.end(), {"--users", bbs.UsersFile()});
      const auto times = bench::TimePair([&] { return bench::TimeCommand(command); },
                                         [&] { return bench::TimeCommand(cat); }, Rounds);
      if (!times) return 1;
      bench::PrintPair(scan.name, records, *times, scan.goal);
    }
  }
  return 0;
}
