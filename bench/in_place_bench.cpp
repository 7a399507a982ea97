// Measures the write in place against the floors of the same work on the same file, pair by
// pair in one run (each going first in turn, the median of a few rounds):
//   - every record changed: `talmera apply --in-place --no-backup` against the safe replace
//     of the same change, `talmera apply --no-backup` (goal 1.5 at 32,767 records, the most
//     user numbers this BBS gives, and 2 at 1,000,000: the data's sync of a file whose every
//     page holds a changed record writes as much as the replace does);
//   - about 1% of the records changed (those with the AR flags ABCDEFG), spread over the
//     file: the write in place against `cat USERS.DAT > /dev/null` (goal 2.5, the sync
//     included);
//   - the peak memory of each, as the system counts it for the child.
//
//   in-place-bench [SIZE...]      (run by `make bench`, built in Release; default 32767 1000000)
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 5;

/// `talmera apply` of the hotkeys, on and off by turns (one count of turns shared by every
/// Apply, so that a replace after a write in place changes every record again too), in place or as
/// a replace, on every record or on those with the AR flags ABCDEFG (some 1% of the sample's).
class Apply {
 public:
  Apply(std::string talmera, std::string users, bool inPlace, bool fewRecords)
      : talmera_(std::move(talmera)),
        users_(std::move(users)),
        inPlace_(inPlace),
        fewRecords_(fewRecords) {}

  double operator()() {
    std::vector<std::string> argv = {
        talmera_,      "apply",           "--users",   users_,
        "--no-backup", "--include-sysop", "--hotkeys", turn_++ % 2 == 0 ? "on" : "off"};
    if (inPlace_) argv.emplace_back("--in-place");
    if (fewRecords_) {
      argv.emplace_back("--with-ar");
      argv.emplace_back("ABCDEFG");
    }
    return bench::TimeCommand(argv, &peakKb_);
  }
  long PeakKb() const { return peakKb_; }

 private:
  std::string talmera_;
  std::string users_;
  bool inPlace_;
  bool fewRecords_;
  static inline int turn_ = 0;
  long peakKb_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {32767, 1000000});
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string talmera = bench::ToolPath(argv[0], "talmera");

  bench::PrintPairHeading("floor (s)");
  for (const long records : sizes) {
    const bench::SampleBbs bbs("in-place-bench", generator, records);
    const std::string users = bbs.UsersFile();
    Apply inPlace(talmera, users, true, false);
    Apply replace(talmera, users, false, false);
    const auto every = bench::TimePair(std::ref(inPlace), std::ref(replace), Rounds);
    if (!every) return 1;
    bench::PrintPair("in place / replace, all", records, *every, records > 100000 ? 2.0 : 1.5);

    Apply fewInPlace(talmera, users, true, true);
    const auto few = bench::TimePair(
        std::ref(fewInPlace),
        [&] {
          return bench::TimeCommand({"cat", users});
        },
        Rounds);
    if (!few) return 1;
    bench::PrintPair("in place 1% / cat", records, *few, 2.5);
    std::printf("peak memory (KB): in place, all %ld; replace, all %ld; in place, 1%% %ld\n",
                inPlace.PeakKb(), replace.PeakKb(), fewInPlace.PeakKb());
    std::fflush(stdout);
  }
  return 0;
}
