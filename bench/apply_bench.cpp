// Measures the writes against the floors of the same work on the same file, pair by pair in
// one run (each going first in turn, the median of a few rounds):
//   - `talmera apply --no-backup` against any safe replace of the file: a copy written beside
//     it, put on the disk, renamed over the original, and the directory put on the disk; into
//     a new journal (removed before each round, untimed) and, at 32,767 records (the most user
//     numbers allow), also into a full one (filled by earlier writes until its limits keep it
//     from growing);
//   - the verified backup (the bundled command processor's copy, which reads the copy back
//     after putting it on the disk) against cp + fsync + cmp of the same file, renamed over
//     the last copy as any safe replace;
//   - `talmera apply` with its backup against both floors one after the other;
//   - as root, on a loop-mounted XFS with reflinks: `apply --no-backup` against the safe
//     replace by a copy that shares no blocks (as `cp --reflink=never`), and `apply` with its
//     backup (a clone) against `apply --no-backup` there.
// The goal of each is a ratio of at most 1.15; of the backup by clone, 1.05.
//
//   apply-bench [SIZE...]   (run by `make bench`, built in Release; default 32767 100000 1000000)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace bench = talmera::bench;
namespace fs = std::filesystem;

constexpr int Rounds = 5;
constexpr double Goal = 1.15;
constexpr double CloneGoal = 1.05;
constexpr long MostUserNumbers = 32767;

/// The journal's files beside `users`: USERS.JNL and whatever begins with its name.
std::vector<fs::path> JournalFiles(const std::string& users) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(users).parent_path();
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("USERS.JNL")) files.push_back(entry.path());
  }
  return files;
}

uintmax_t JournalBytes(const std::string& users) {
  uintmax_t bytes = 0;
  for (const fs::path& file : JournalFiles(users)) bytes += fs::file_size(file);
  return bytes;
}

/// `talmera apply` with every kind of change, with or without its backup, into the journal as
/// it is or into a new one. The hotkeys go on and off by turns, counted in `turns`, which
/// every Apply of the same file shares, so that every write changes every record: a write
/// that would change nothing replaces nothing.
class Apply {
 public:
  enum class Journal { AsItIs, New };

  Apply(std::string talmera, std::string users, int& turns, bool backup,
        Journal journal = Journal::New)
      : talmera_(std::move(talmera)),
        users_(std::move(users)),
        turns_(&turns),
        backup_(backup),
        journal_(journal) {}

  double operator()() {
    if (journal_ == Journal::New) {
      for (const fs::path& file : JournalFiles(users_)) fs::remove(file);
    }
    std::vector<std::string> argv = {talmera_,         "apply",
                                     "--users",        users_,
                                     "--ar",           "exactly:@BDFHJLNPRTVXZ",
                                     "--ac",           "give:*EL",
                                     "--clear-screen", "on",
                                     "--fs-editor",    "off",
                                     "--hotkeys",      (*turns_)++ % 2 == 0 ? "on" : "off",
                                     "--mailbox",      "closed",
                                     "--screen-pause", "on"};
    if (!backup_) argv.emplace_back("--no-backup");
    return bench::TimeCommand(argv);
  }

 private:
  std::string talmera_;
  std::string users_;
  int* turns_;
  bool backup_;
  Journal journal_;
};

/// Writes until the journal no longer grows by a write (its limits drop old entries), so
/// that every later write meets a full journal; false when a write failed.
bool FillJournal(Apply& apply, const std::string& users) {
  uintmax_t before = JournalBytes(users);
  for (int write = 0; write < 2000; ++write) {
    if (apply() < 0) return false;
    const uintmax_t now = JournalBytes(users);
    if (now <= before) return true;
    before = now;
  }
  return true;
}

/// A loop-mounted XFS with reflinks for as long as it lives (root and xfsprogs only).
class ReflinkDisk {
 public:
  ReflinkDisk(const std::string& dir, uintmax_t bytes)
      : image_(dir + "/xfs.img"), where_(dir + "/xfs") {
    if (::geteuid() != 0) return;
    fs::create_directories(where_);
    const std::string make = "truncate -s " + std::to_string(bytes) + " '" + image_ +
                             "' && mkfs.xfs -q -f -m reflink=1 '" + image_ +
                             "' >/dev/null 2>&1 && mount -o loop '" + image_ + "' '" + where_ +
                             "' 2>/dev/null";
    mounted_ = std::system(make.c_str()) == 0;
  }
  ~ReflinkDisk() {
    if (mounted_ && std::system(("umount '" + where_ + "'").c_str()) != 0) {
      std::fprintf(stderr, "apply-bench: %s is still mounted\n", where_.c_str());
    }
    fs::remove(image_);
  }
  ReflinkDisk(const ReflinkDisk&) = delete;
  ReflinkDisk& operator=(const ReflinkDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Where() const { return where_; }

 private:
  std::string image_;
  std::string where_;
  bool mounted_ = false;
};

/// The writes on XFS with reflinks, where the backup is a clone.
bool MeasureOnReflinks(const std::string& generator, const std::string& talmera, long records) {
  const std::string scratch = bench::ScratchDirectory();
  bool measured = false;
  {
    // The user file three times over (USERS.DAT, USERS.NEW, the floor's copy), and room.
    const ReflinkDisk disk(scratch, 4 * static_cast<uintmax_t>(records) * 1567 + (512u << 20));
    if (!disk.Mounted()) {
      std::printf("%-28s %9ld  (no XFS with reflinks can be mounted here)\n",
                  "on XFS with reflinks", records);
      fs::remove_all(scratch);
      return true;
    }
    const std::string dir = disk.Where() + "/bbs";
    bench::MakeSample("apply-bench", generator, dir, records);
    const std::string users = dir + "/DATA/USERS.DAT";
    int turns = 0;
    const auto noBackup = bench::TimePair(
        Apply(talmera, users, turns, false),
        [&] { return bench::SafeReplace(users, users, false); }, Rounds);
    if (noBackup) bench::PrintPair("xfs: --no-backup / replace", records, *noBackup, Goal);
    const auto clone = bench::TimePair(Apply(talmera, users, turns, true),
                                       Apply(talmera, users, turns, false), Rounds);
    if (clone) bench::PrintPair("xfs: apply / --no-backup", records, *clone, CloneGoal);
    measured = noBackup && clone;
    fs::remove_all(dir);
  }
  fs::remove_all(scratch);
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> sizes = bench::SizesFrom(argc, argv, {MostUserNumbers, 100000, 1000000});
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
    const auto replace = [&] { return bench::SafeReplace(users, users, false); };
    const auto backupFloor = [&] { return bench::SafeReplace(users, floorBackup, true); };
    int turns = 0;
    const auto pass = bench::TimePair(Apply(talmera, users, turns, false), replace, Rounds);
    if (!pass) return 1;
    bench::PrintPair("apply --no-backup / replace", records, *pass, Goal);
    if (records == MostUserNumbers) {
      Apply full(talmera, users, turns, false, Apply::Journal::AsItIs);
      if (!FillJournal(full, users)) return 1;
      const auto intoFull = bench::TimePair(full, replace, Rounds);
      if (!intoFull) return 1;
      bench::PrintPair("  into a full journal", records, *intoFull, Goal);
    }
    const auto backup = bench::TimePair(
        [&] {
          return bench::TimeCommand({processor, "/C", backupCommand});
        },
        backupFloor, Rounds);
    if (!backup) return 1;
    bench::PrintPair("backup / cp+fsync+cmp", records, *backup, Goal);
    const auto both = bench::TimePair(
        Apply(talmera, users, turns, true),
        [&] {
          const double backup = backupFloor();
          return backup < 0 ? backup : backup + replace();
        },
        Rounds);
    if (!both) return 1;
    bench::PrintPair("apply / both floors", records, *both, Goal);
  }
  for (const long records : sizes) {
    if (records < 100000) continue;
    if (!MeasureOnReflinks(generator, talmera, records)) return 1;
  }
  return 0;
}
