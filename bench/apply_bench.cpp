// Measures the writes against the floors of the same work on the same file, pair by pair in
// one run (each going first in turn, the median of a few rounds):
//   - `talmera apply --no-backup` against any safe replace of the file: a copy written beside
//     it, put on the disk, renamed over the original, and the directory put on the disk;
//   - the verified backup (the bundled command processor's copy, which reads the copy back
//     after putting it on the disk) against cp + fsync + cmp of the same file;
//   - `talmera apply` with its backup against both floors one after the other.
// The goal of each is a ratio of at most 1.1.
//
//   apply-bench [SIZE...]        (run by `make bench`, built in Release; default 100000 1000000)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace bench = talmera::bench;

constexpr int Rounds = 3;
constexpr double Goal = 1.1;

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

/// cp over the last copy, fsync, and cmp of the copy with the file. The copy goes into the
/// directory above, where talmera does not take it for a second user file.
double CopyAndCompare(const std::string& dataDir) {
  const std::string from = dataDir + "/USERS.DAT";
  const std::string to = dataDir + "/../USERS.CMP";
  const auto start = bench::Clock::now();
  bench::CopyAndSync(from, to);
  if (!bench::FilesEqual(from, to)) {
    std::fprintf(stderr, "apply-bench: the copy differs\n");
    return -1;
  }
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
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  const std::string generator = bench::ToolPath(argv[0], "make-sample-bbs");
  const std::string talmera = bench::ToolPath(argv[0], "talmera");
  const std::string processor = bench::ToolPath(argv[0], "talmera-cmd");

  bench::PrintPairHeading("floor (s)");
  for (const long records : sizes) {
    const bench::SampleBbs bbs("apply-bench", generator, records);
    const std::string data = bbs.DataDir();
    const std::string backupCommand = "copy " + bbs.UsersFile() + " " + data + "/USERS.DA! >nul";
    const auto pass = bench::TimePair(
        Apply(talmera, bbs.UsersFile(), false), [&] { return SafeReplace(data); }, Rounds);
    if (!pass) return 1;
    bench::PrintPair("apply --no-backup / replace", records, *pass, Goal);
    const auto backup = bench::TimePair(
        [&] {
          return bench::TimeCommand({processor, "/C", backupCommand});
        },
        [&] { return CopyAndCompare(data); }, Rounds);
    if (!backup) return 1;
    bench::PrintPair("backup / cp+fsync+cmp", records, *backup, Goal);
    const auto both = bench::TimePair(
        Apply(talmera, bbs.UsersFile(), true),
        [&] {
          const double compared = CopyAndCompare(data);
          return compared < 0 ? compared : compared + SafeReplace(data);
        },
        Rounds);
    if (!both) return 1;
    bench::PrintPair("apply / both floors", records, *both, Goal);
  }
  return 0;
}
