// Measures the writes against the floors of the same work on the same file, pair by pair in
// one run (each going first in turn, the median of a few rounds):
//   - `talmera apply --no-backup` against any safe replace of the file: a copy written beside
//     it, put on the disk, renamed over the original, and the directory put on the disk;
//   - the verified backup (the bundled command processor's copy, which reads the copy back
//     after putting it on the disk) against cp + fsync + cmp of the same file, renamed over
//     the last copy as any safe replace;
//   - `talmera apply` with its backup against both floors one after the other.
// The goal of each is a ratio of at most 1.1.
//
//   apply-bench [SIZE...]        (run by `make bench`, built in Release; default 100000 1000000)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 5;
constexpr double Goal = 1.1;

/// Any safe replace of `target` by a copy of `source`: cp to a temporary name beside the
/// target, fsync, with `compare` cmp of the copy with the source, rename over the target and
/// fsync of the directory. The old target goes only once the copy is complete, as in every
/// write of talmera's (which, on some systems, makes it dearer than a cp over it).
double SafeReplace(const std::string& source, const std::string& target, bool compare) {
  const std::string copy = target + ".tmp";
  const auto start = bench::Clock::now();
  bench::CopyAndSync(source, copy);
  if (compare && !bench::FilesEqual(source, copy)) {
    std::fprintf(stderr, "apply-bench: the copy differs\n");
    return -1;
  }
  if (::rename(copy.c_str(), target.c_str()) != 0) bench::Fail("rename");
  const std::string directory = std::filesystem::path(target).parent_path().string();
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) bench::Fail("fsync of the directory");
  ::close(dir);
  return bench::SecondsSince(start);
}

/// `talmera apply` with every kind of change, with or without its backup. The hotkeys go on
/// and off by turns, so that every round changes every record: a write that would change
/// nothing replaces nothing.
class Apply {
 public:
  Apply(std::string talmera, std::string users, bool backup)
      : talmera_(std::move(talmera)), users_(std::move(users)), backup_(backup) {}

  double operator()() {
    std::vector<std::string> argv = {talmera_,         "apply",
                                     "--users",        users_,
                                     "--ar",           "exactly:@BDFHJLNPRTVXZ",
                                     "--ac",           "give:*EL",
                                     "--clear-screen", "on",
                                     "--fs-editor",    "off",
                                     "--hotkeys",      round_++ % 2 == 0 ? "on" : "off",
                                     "--mailbox",      "closed",
                                     "--screen-pause", "on"};
    if (!backup_) argv.emplace_back("--no-backup");
    return bench::TimeCommand(argv);
  }

 private:
  std::string talmera_;
  std::string users_;
  bool backup_;
  int round_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {100000, 1000000});
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string talmera = bench::ToolPath(argv[0], "talmera");
  const std::string processor = bench::ToolPath(argv[0], "talmera-cmd");

  bench::PrintPairHeading("floor (s)");
  for (const long records : sizes) {
    const bench::SampleBbs bbs("apply-bench", generator, records);
    const std::string users = bbs.UsersFile();
    const std::string backupCommand = "copy " + users + " " + bbs.DataDir() + "/USERS.DA! >nul";
    // The floor's copy of the backup goes above the data directory, where talmera does not
    // take it for a second user file.
    const std::string floorBackup = bbs.Dir() + "/USERS.CMP";
    const auto replace = [&] { return SafeReplace(users, users, false); };
    const auto backupFloor = [&] { return SafeReplace(users, floorBackup, true); };
    const auto pass = bench::TimePair(Apply(talmera, users, false), replace, Rounds);
    if (!pass) return 1;
    bench::PrintPair("apply --no-backup / replace", records, *pass, Goal);
    const auto backup = bench::TimePair(
        [&] {
          return bench::TimeCommand({processor, "/C", backupCommand});
        },
        backupFloor, Rounds);
    if (!backup) return 1;
    bench::PrintPair("backup / cp+fsync+cmp", records, *backup, Goal);
    const auto both = bench::TimePair(
        Apply(talmera, users, true),
        [&] {
          const double backup = backupFloor();
          return backup < 0 ? backup : backup + replace();
        },
        Rounds);
    if (!both) return 1;
    bench::PrintPair("apply / both floors", records, *both, Goal);
  }
  return 0;
}
