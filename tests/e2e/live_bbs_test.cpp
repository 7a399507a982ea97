// Writing beside a live BBS, over real processes: nodes that hold USERS.DAT open, locked or
// waiting for a lock before a write, a node that opens it during a pass, a stop from the
// terminal in the middle, a second name, owners and groups, runs of apply and restore started
// together, and waiting with --wait. In no case is a node's write lost unreported, USERS.DAT
// left short or mixed, or the backup USERS.DA! touched by a write that did not go ahead.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "holder_process.h"
#include "loop_disk.h"
#include "node_opener.h"
#include "pass_throttle.h"
#include "record_lock.h"
#include "sample_bbs.h"
#include "stopped_pass.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t RecordSize = 1567;
constexpr const char* GoodBackup = "the sysop's good backup";

class LiveBbsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSampleBbs(dir.Path(), Records())); }
  virtual int Records() const { return 25; }

  std::string Users() const { return dir / "DATA/USERS.DAT"; }

  /// A node: a child that opens USERS.DAT with `flags`, calls itself `name` and then does
  /// `more` with its descriptor.
  std::unique_ptr<HolderProcess> Node(
      int flags, const char* name, const std::function<bool(int)>& more = {},
      HolderProcess::ReadyWhen ready = HolderProcess::ReadyWhen::SetUpDone) const {
    const std::string users = Users();
    return std::make_unique<HolderProcess>(
        [=] {
          const int fd = ::open(users.c_str(), flags | O_CLOEXEC);
          return fd >= 0 && ::prctl(PR_SET_NAME, name, 0, 0, 0) == 0 && (!more || more(fd));
        },
        ready);
  }

  /// USERS.DA! set to a backup the sysop wants to keep.
  void KeepABackup() const { dir.WriteFile("DATA/USERS.DA!", GoodBackup); }

  /// The data directory holds USERS.DAT and the kept backup alone: no work file, no
  /// temporary copy of the backup.
  void ExpectNothingLeft() const {
    EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT"}));
    EXPECT_EQ(dir.ReadFile("DATA/USERS.DA!"), GoodBackup) << "the backup was touched";
  }

  TempDir dir;
};

/// "NAME (pid N)" as the messages name a node.
std::string Named(const char* name, int pid) {
  return std::string(name) + " (pid " + std::to_string(pid) + ")";
}

// ---- Nodes that hold USERS.DAT when a write begins -----------------------------------------

TEST_F(LiveBbsTest, AReaderDoesNotStopTheWriteAndKeepsReadingTheOldFile) {
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  auto reader = Node(O_RDONLY, "LOOKUP");
  ASSERT_TRUE(reader->Ready());
  const CliResult r = RunCli(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(dir.ReadFile("DATA/USERS.DAT"), old);
  // The reader's descriptor still reads the old records.
  const std::string fds = "/proc/" + std::to_string(reader->Pid()) + "/fd";
  bool seen = false;
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    // The old file left under the work file's name, with which it exchanged names.
    if (error || (target.string().find("USERS.DAT") == std::string::npos &&
                  target.string().find("USERS.NEW") == std::string::npos)) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    seen |= bytes == old;
  }
  EXPECT_TRUE(seen) << "the reader no longer sees the old file";
}

/// A node that holds USERS.DAT when `apply` (with its backup) starts, and what `apply` says.
struct HolderCase {
  const char* name;
  std::function<std::unique_ptr<HolderProcess>(std::vector<int>& pids)> hold;
  std::string message;  // after the host path; "@" stands for the holder's "NAME (pid N)"
};

class NodeHoldsTheFileTest : public LiveBbsTest {};

TEST_F(NodeHoldsTheFileTest, TheWriteIsRefusedBeforeAnythingIsTouched) {
  const std::string lose =
      " is open for writing in @; a replace now would lose what it writes there";
  const std::string locked = " is locked by @; try again when it has finished";
  std::unique_ptr<HolderProcess> first;  // a lock the waiting node waits for
  const std::vector<HolderCase> cases = {
      {"open for writing",
       [this](std::vector<int>& pids) {
         auto node = Node(O_RDWR, "NODE1");
         pids.push_back(node->Pid());
         return node;
       },
       lose},
      {"a shared lock on one record",
       [this](std::vector<int>& pids) {
         auto node = Node(O_RDONLY, "NODE1", [](int fd) {
           return RecordLock(fd, F_SETLK, F_RDLCK, RecordSize, RecordSize);
         });
         pids.push_back(node->Pid());
         return node;
       },
       locked},
      {"flock",
       [this](std::vector<int>& pids) {
         auto node = Node(O_RDONLY, "NODE1", [](int fd) { return ::flock(fd, LOCK_SH) == 0; });
         pids.push_back(node->Pid());
         return node;
       },
       locked},
      {"waiting for a record lock",
       [this, &first](std::vector<int>& pids) {
         first = Node(O_RDWR, "NODE1",
                      [](int fd) { return RecordLock(fd, F_SETLK, F_WRLCK, 0, RecordSize); });
         pids.push_back(first->Pid());
         return Node(
             O_RDWR, "NODE2",
             [](int fd) { return RecordLock(fd, F_SETLKW, F_WRLCK, 0, RecordSize); },
             HolderProcess::ReadyWhen::SetUpStarts);
       },
       locked},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), Records()));
    KeepABackup();
    const std::string old = dir.ReadFile("DATA/USERS.DAT");
    std::vector<int> pids;
    auto node = c.hold(pids);
    ASSERT_TRUE(node->Ready());
    const CliResult r = RunCli(dir.Path(), {"apply", "--hotkeys", "on"});
    EXPECT_EQ(r.code, 75) << r.err;
    std::string message = c.message;
    message.replace(message.find('@'), 1, Named("NODE1", pids.front()));
    EXPECT_EQ(r.err, "talmera: " + Users() + message + "\n");
    EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
    ExpectNothingLeft();

    // A dry run says the same, and changes nothing.
    const CliResult dry = RunCli(dir.Path(), {"apply", "--hotkeys", "on", "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_NE(dry.out.find("A write now:               would be refused: " + Users() + message),
              std::string::npos)
        << dry.out;
    node->End();
    if (first) first->End();
    first.reset();
  }
}

// Where no lease can be had (root without CAP_LEASE, on a file root does not own), the
// writers are found in /proc.
TEST_F(LiveBbsTest, WithoutALeaseAWriterIsStillFound) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run without CAP_LEASE on another's file";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(::chown(Users().c_str(), 2001, 3000), 0);
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  auto node = Node(O_RDWR, "NODE1");
  ASSERT_TRUE(node->Ready());
  const CliOptions noLease{{}, "", TALMERA_BIN, {"/usr/bin/setpriv", "--bounding-set=-lease"}};
  const CliResult r = RunCli(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"}, noLease);
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_NE(r.err.find("is open for writing in " + Named("NODE1", node->Pid())), std::string::npos)
      << r.err;
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  node->End();
  EXPECT_EQ(RunCli(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"}, noLease).code, 0);
}

// ---- During a pass ----------------------------------------------------------------------

class DuringAPassTest : public LiveBbsTest {
 protected:
  int Records() const override { return 60000; }
};

// A node that opens USERS.DAT for writing during the pass gets it at once; the pass gives up,
// leaves no work file and no temporary backup, and USERS.DA! as it was. The node opens at
// several moments of the pass, and writes at once or only after the pass has ended.
TEST_F(DuringAPassTest, AnOpenerForWritingStopsThePassAndIsNotHeldUp) {
  const off_t size = static_cast<off_t>(Records()) * static_cast<off_t>(RecordSize);
  for (const int eighths : {1, 4, 7}) {
    for (const bool writeAfterThePass : {false, true}) {
      SCOPED_TRACE(std::to_string(eighths) + "/8 of the pass, " +
                   (writeAfterThePass ? "writing after it" : "writing at once"));
      ASSERT_TRUE(MakeSampleBbs(dir.Path(), Records()));
      KeepABackup();
      StoppedPass pass(dir, {"apply", "--hotkeys", "on"}, {}, size * eighths / 8);
      ASSERT_TRUE(pass.Stopped());
      ASSERT_TRUE(node::StartLeaseBreak(Users()));
      std::chrono::milliseconds waited{};
      int fd = -1;
      const auto write = [&] {
        ASSERT_EQ(::pwrite(fd, "NODE", 4, 2 * RecordSize + 30), 4);
        ::close(fd);
      };
      std::thread nodeThread([&] {
        fd = node::OpenForWriting(Users(), waited, O_RDWR);
        if (!writeAfterThePass && fd >= 0) write();
      });
      const CliResult r = pass.Resume();
      nodeThread.join();
      ASSERT_GE(fd, 0);
      if (writeAfterThePass) write();
      EXPECT_LT(waited, node::NotHeldUp);
      EXPECT_EQ(r.code, 75) << r.err;
      EXPECT_EQ(r.err, "talmera: " + Users() +
                           ": opened by another program during the write; it was NOT replaced\n");
      const std::string now = dir.ReadFile("DATA/USERS.DAT");
      EXPECT_EQ(now.size(), static_cast<std::size_t>(size)) << "USERS.DAT is short or long";
      EXPECT_EQ(now.substr(2 * RecordSize + 30, 4), "NODE") << "the node's write was lost";
      ExpectNothingLeft();
    }
  }
}

TEST_F(DuringAPassTest, AReaderDuringThePassDoesNotStopIt) {
  StoppedPass pass(dir, {"apply", "--hotkeys", "on", "--no-backup"});
  ASSERT_TRUE(pass.Stopped());
  std::chrono::milliseconds waited{};
  const int fd = node::OpenForWriting(Users(), waited, O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_LT(waited, node::NotHeldUp);
  // Talmera's own readers neither wait for the pass nor stop it.
  for (const char* reader : {"list", "status", "summary"}) {
    const auto start = std::chrono::steady_clock::now();
    const CliResult look = RunCli(dir.Path(), {reader});
    EXPECT_EQ(look.code, 0) << reader << ": " << look.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, node::NotHeldUp) << reader;
  }
  const CliResult r = pass.Resume();
  ::close(fd);
  EXPECT_EQ(r.code, 0) << r.err;
}

// Ctrl-Z in the middle of a pass gives the lease and the write up before the program stops,
// so that a node can open USERS.DAT at once while Talmera stands stopped.
TEST_F(DuringAPassTest, AStopFromTheTerminalLetsANodeOpenAtOnce) {
  KeepABackup();
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  StoppedPass pass(dir, {"apply", "--hotkeys", "on"});
  ASSERT_TRUE(pass.Stopped());
  ASSERT_TRUE(node::HoldsALease(pass.Pid()));
  // (A stop signal sent while it is held would be discarded by the SIGCONT that follows.)
  pass.Signal(SIGCONT);
  pass.Signal(SIGTSTP);
  // The program takes the stop, gives up its lease and stops again (or, in a process group
  // that job control has orphaned, goes on): either way a node's open no longer waits. The
  // node opens once the lease is gone; an open before that would break the lease, which the
  // program rightly reports as an opener rather than as the stop.
  bool leaseGone = false;
  for (int tries = 0; tries < 500 && !leaseGone; ++tries) {
    leaseGone = !node::HoldsALease(pass.Pid());
    if (!leaseGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(leaseGone) << "the stopped program still holds its lease";
  bool opened = false;
  for (int tries = 0; tries < 500 && !opened; ++tries) {
    const int fd = ::open(Users().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    opened = fd >= 0;
    if (opened) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(opened) << "the stopped program still holds its lease";
  const CliResult r = pass.Resume();
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_NE(r.err.find("the write was given up when the program was stopped; it was NOT replaced"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  ExpectNothingLeft();
}

// ---- A second name ------------------------------------------------------------------------

TEST_F(LiveBbsTest, AHardLinkedUserFileIsNotSplit) {
  ASSERT_EQ(::link(Users().c_str(), (dir / "users-copy").c_str()), 0);
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  const CliResult r = RunCli(dir.Path(), {"apply", "--hotkeys", "on"});
  EXPECT_EQ(r.code, 65) << r.err;
  EXPECT_EQ(r.err, "talmera: " + Users() +
                       " has 2 names (hard links); a replace would leave the others with the "
                       "old records\n");
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "no backup made";
}

// ---- Owners and groups ----------------------------------------------------------------------

/// Who runs the write on a USERS.DAT owned by 2001 and group 3000, mode 0660, in a data
/// directory of the same owner and group, mode 0770.
struct RunnerCase {
  const char* name;
  std::vector<std::string> setpriv;  // the credentials
  int code;
  std::string advice;  // what the refusal says would help
};

TEST_F(LiveBbsTest, OnlyTheOwnerOrRootWritesAndTheGroupIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // What would help is said: to another user, to run as the owner; to the owner outside the
  // group, to join it (never to run as itself).
  const std::vector<RunnerCase> cases = {
      {"a member of the group",
       {"--reuid=2002", "--regid=2002", "--groups=3000"},
       77,
       "run Talmera as 2001 or as root"},
      {"the owner, not in the group",
       {"--reuid=2001", "--regid=2001", "--groups=2001"},
       77,
       "join group 3000, or run Talmera as root"},
      {"the owner, in the group", {"--reuid=2001", "--regid=2001", "--groups=3000"}, 0, ""},
  };
  for (const RunnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), Records()));
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir / "DATA").c_str(), 2001, 3000), 0);
    ASSERT_EQ(::chmod((dir / "DATA").c_str(), 0770), 0);
    ASSERT_EQ(::chown(Users().c_str(), 2001, 3000), 0);
    ASSERT_EQ(::chmod(Users().c_str(), 0660), 0);
    const std::string old = dir.ReadFile("DATA/USERS.DAT");
    CliOptions as;
    as.prefix = {"/usr/bin/setpriv"};
    as.prefix.insert(as.prefix.end(), c.setpriv.begin(), c.setpriv.end());
    const CliResult r = RunCli(dir.Path(), {"apply", "--users", Users(), "--hotkeys", "on"}, as);
    EXPECT_EQ(r.code, c.code) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(Users().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 2001u);
    EXPECT_EQ(st.st_gid, 3000u);
    if (c.code == 0) {
      EXPECT_NE(dir.ReadFile("DATA/USERS.DAT"), old);
      ASSERT_EQ(::stat((dir / "DATA/USERS.DA!").c_str(), &st), 0);
      EXPECT_EQ(st.st_gid, 3000u) << "the backup keeps the group too";
    } else {
      EXPECT_EQ(r.err, "talmera: " + Users() +
                           " belongs to 2001:3000; the new file could not be given that owner "
                           "and group; " +
                           c.advice + "\n");
      EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
      EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "no backup made";
    }
  }
}

// ---- Runs started together ----------------------------------------------------------------

// apply, restore and a second apply on one directory, started together many times and each
// waiting for the others: every one goes ahead in its turn, never two at once, so USERS.DAT
// is always one whole result and no run's work file is taken from it.
TEST_F(LiveBbsTest, ApplyRestoreAndApplyTogetherTakeTurns) {
  const std::string original = dir.ReadFile("DATA/USERS.DAT");
  const auto applied = [&](const std::string& from, const std::string& flag) {
    TempDir scratch;
    scratch.WriteFile("X.DAT", from);
    RunCli(scratch.Path(), {"apply", "--users", "X.DAT", "--ar", "give:" + flag, "--no-backup"});
    return scratch.ReadFile("X.DAT");
  };
  // The restore gives back the original, and the two changes commute.
  const std::set<std::string> wholeResults = {original, applied(original, "A"),
                                              applied(original, "B"),
                                              applied(applied(original, "A"), "B")};
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    dir.WriteFile("DATA/USERS.DAT", original);
    dir.WriteFile("DATA/USERS.DA!", original);
    CliRun first(dir.Path(), {"apply", "--ar", "give:A", "--no-backup", "--wait", "60"});
    CliRun restore(dir.Path(), {"restore", "--yes", "--wait", "60"});
    CliRun second(dir.Path(), {"apply", "--ar", "give:B", "--no-backup", "--wait", "60"});
    for (CliRun* run : {&first, &restore, &second}) {
      const CliResult r = run->Wait();
      EXPECT_EQ(r.code, 0) << r.err;
    }
    EXPECT_EQ(wholeResults.count(dir.ReadFile("DATA/USERS.DAT")), 1u) << "USERS.DAT is mixed";
    EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
  }
}

// ---- Whole-second file times ------------------------------------------------------------

/// An ext4 file system with 128-byte inodes (whole-second times, as FAT and many network file
/// systems have), made in a file and mounted through a loop device; nothing when that cannot
/// be done here (it needs root and the tools).
class CoarseTimeDisk : public LoopDisk {
 public:
  explicit CoarseTimeDisk(const TempDir& dir)
      : LoopDisk(dir / "disk.img", dir / "disk", "160M", "mkfs.ext4 -q -F -I 128") {}
};

/// Whether the pass holds a lease (the case of most runs) or none (root without CAP_LEASE on
/// a file it does not own, where the content read is compared at the end instead).
class CoarseTimeTest : public ::testing::TestWithParam<bool> {};

// A node writes a record in place during a pass that began in the same second, and puts the
// modification time back: size and times cannot tell, the write is still never lost.
TEST_P(CoarseTimeTest, AWriteInTheSameSecondIsNeverLost) {
  const bool lease = GetParam();
  if (!lease && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir tree;
  CoarseTimeDisk disk(tree);
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot loop-mount an ext4 with 128-byte inodes here (needs root)";
  TempDir bbs(disk.Where());
  ASSERT_TRUE(MakeSampleBbs(bbs.Path(), 30000));
  const std::string users = bbs / "DATA/USERS.DAT";
  CliOptions options;
  if (!lease) {
    ASSERT_EQ(::chown(users.c_str(), 2001, 3000), 0);
    options.prefix = {"/usr/bin/setpriv", "--bounding-set=-lease"};
  }
  // Held once the record the node writes has been copied.
  StoppedPass pass(bbs, {"apply", "--hotkeys", "on", "--no-backup"}, options, 100 * RecordSize);
  ASSERT_TRUE(pass.Stopped());
  struct stat before {};
  ASSERT_EQ(::stat(users.c_str(), &before), 0);
  EXPECT_EQ(before.st_mtim.tv_nsec, 0) << "the file system keeps finer times than whole seconds";
  ASSERT_EQ(node::StartLeaseBreak(users), lease);
  std::string nodeWrote;
  std::thread nodeThread([&] {
    const int fd = ::open(users.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "NODE", 4, 5 * RecordSize + 30), 4);
    ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, users.c_str(), times, 0), 0);
    nodeWrote = bbs.ReadFile("DATA/USERS.DAT");
  });
  if (!lease) nodeThread.join();
  const CliResult r = pass.Resume();
  if (lease) nodeThread.join();
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_EQ(bbs.ReadFile("DATA/USERS.DAT"), nodeWrote) << "the node's write was lost";
  EXPECT_FALSE(bbs.Exists("DATA/USERS.NEW"));
}

INSTANTIATE_TEST_SUITE_P(Leases, CoarseTimeTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "WithALease" : "WithoutALease";
});

// ---- --wait -------------------------------------------------------------------------------

TEST_F(LiveBbsTest, WaitGoesAheadOnceTheNodeHasClosedTheFile) {
  auto node = Node(O_RDWR, "NODE1");
  ASSERT_TRUE(node->Ready());
  CliRun waiting(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup", "--wait", "60"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(waiting.Ended()) << "it did not wait";
  node->End();
  const CliResult r = waiting.Wait();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing is said when standard error is no terminal";
}

TEST_F(LiveBbsTest, WaitEndsWithTryAgainWhenTheTimeIsUp) {
  auto node = Node(O_RDWR, "NODE1");
  ASSERT_TRUE(node->Ready());
  const CliResult r =
      RunCli(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup", "--wait", "1"});
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_NE(r.err.find("is open for writing in " + Named("NODE1", node->Pid())), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace talmera
