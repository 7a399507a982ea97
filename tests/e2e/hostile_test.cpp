// The rewrite pass among other writers and in hostile surroundings: a second Talmera or a BBS
// node holding USERS.DAT, a writer that hides its change, special files where regular ones
// belong, ACLs and extended attributes, a disk without room and read-only files under root.
// Each shows that USERS.DAT ends as a complete file that someone meant, and that a program
// whose change is not in it said so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "change_reference.h"
#include "fault_session.h"
#include "menu_flow.h"
#include "node_opener.h"
#include "pass_throttle.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "shell_output.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using fault::ReadWhole;
using fault::Step;
using fault::ToMenu;
using fault::WindowText;
using throttle::SizeOf;

constexpr int LongWaitMs = 30000;
constexpr std::string_view OpenFailed = "Error occured while opening USERS.DAT or USERS.NEW files";
constexpr std::string_view Locked =
    "USERS.DAT is being rewritten by another program; try again when it has finished.";
constexpr std::string_view ChangedMeanwhile =
    "USERS.DAT was changed by another program meanwhile; it was NOT replaced.";
constexpr std::string_view OpenedMeanwhile =
    "USERS.DAT was opened by another program during the write; it was NOT replaced.";

/// The two writers' changes: the first turns clear screen on, the second hotkeys off.
struct Writer {
  char menuKey;
  char digit;
  PendingChanges pending;
};

PendingChanges WithSwitch(SwitchChoice PendingChanges::*field, SwitchChoice value) {
  PendingChanges p;
  p.*field = value;
  return p;
}

const Writer First{'c', '1', WithSwitch(&PendingChanges::clearScreen, 1)};
const Writer Second{'h', '2', WithSwitch(&PendingChanges::hotKeys, 2)};

std::string Apply(const std::string& file, const PendingChanges& p) {
  const std::vector<uint8_t> out =
      reference::RewrittenFile(std::vector<uint8_t>(file.begin(), file.end()), p, false);
  return {out.begin(), out.end()};
}

/// At the main menu: the writer's change chosen and "W" answered up to the backup question;
/// the pass starts when "n" is sent.
bool ReadyToWrite(PtySession& s, const Writer& w) {
  return ToMenu(s) && flow::ChooseSwitch(s, w.menuKey, w.digit) && flow::WriteToBackupQuestion(s);
}

/// Waits until the pass is over: back at the menu, or a message awaiting a key.
bool PassOver(PtySession& s) {
  return s.WaitUntil(
      [&] {
        const std::string w = WindowText(s);
        return w.find("TALMERA MAIN MENU") != std::string::npos ||
               w.find("Press a key.") != std::string::npos;
      },
      LongWaitMs);
}

bool SaysNotWritten(const PtySession& s) {
  const std::string w = WindowText(s);
  return w.find(Locked) != std::string::npos || w.find("NOT replaced") != std::string::npos;
}

/// The comm of this process, as another program's line names it.
std::string OwnName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

/// Expects the open failure with `line` below it, then the key back to the menu, where the
/// changes are still pending (quitting asks).
void ExpectOpenFailureThenMenu(PtySession& s, std::string_view line) {
  ASSERT_TRUE(s.WaitForText("Press a key.")) << s.ScreenDump();
  const std::string w = WindowText(s);
  EXPECT_NE(w.find(OpenFailed), std::string::npos) << s.ScreenDump();
  EXPECT_NE(w.find(line), std::string::npos) << s.ScreenDump();
  EXPECT_EQ(w.find("Processing user #"), std::string::npos) << "no record was copied";
  ASSERT_TRUE(Step(s, " ", "TALMERA MAIN MENU"));
  ASSERT_TRUE(Step(s, "q", "you STILL wish to quit"));
}

// ---- Two programs -----------------------------------------------------------------------

// Two real programs over one 100,000-record file, the second write started at several
// moments of the first one's pass.
TEST(TwoWritersTest, UsersFileIsOneWholeResultAndTheOtherProgramSaysSo) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 100000));
  const std::string usersDat = dir / "DATA/USERS.DAT";
  const std::string old = ReadWhole(usersDat);
  const std::string firstOnly = Apply(old, First.pending);
  const std::string secondOnly = Apply(old, Second.pending);
  const std::string both = Apply(firstOnly, Second.pending);
  ASSERT_EQ(Apply(secondOnly, First.pending), both) << "the two changes commute";

  for (const int offsetMs : {0, 250, 500, 1000}) {
    SCOPED_TRACE("second write " + std::to_string(offsetMs) + " ms after the first");
    dir.WriteFile("DATA/USERS.DAT", old);
    PtySession a(dir.Path());
    PtySession b(dir.Path());
    ASSERT_TRUE(ReadyToWrite(a, First) && ReadyToWrite(b, Second));
    a.Send("n");
    a.Pump(offsetMs);
    const bool firstDone = WindowText(a).find("TALMERA MAIN MENU") != std::string::npos;
    b.Send("n");
    ASSERT_TRUE(PassOver(a)) << a.ScreenDump();
    ASSERT_TRUE(PassOver(b)) << b.ScreenDump();

    const std::string now = ReadWhole(usersDat);
    const bool hasFirst = now == firstOnly || now == both;
    const bool hasSecond = now == secondOnly || now == both;
    EXPECT_TRUE(now == old || hasFirst || hasSecond)
        << "USERS.DAT is short or mixed: " << now.size() << " bytes";
    EXPECT_TRUE(hasFirst || SaysNotWritten(a)) << a.ScreenDump();
    EXPECT_TRUE(hasSecond || SaysNotWritten(b)) << b.ScreenDump();
    if (firstDone) {
      EXPECT_TRUE(now == both) << "the second began after the first had finished";
    }
    EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
  }
}

/// Who holds a lock on USERS.DAT while a program writes.
struct LockHolder {
  const char* name;
  short type;   // F_RDLCK or F_WRLCK
  int command;  // F_OFD_SETLK (a DOS emulator's share mode) or F_SETLK (a classic record lock)
};

const LockHolder LockHolders[] = {
    {"OfdWriteLock", F_WRLCK, F_OFD_SETLK},
    {"OfdReadLock", F_RDLCK, F_OFD_SETLK},
    {"ClassicRecordLock", F_WRLCK, F_SETLK},
};

class LockHeldTest : public ::testing::TestWithParam<LockHolder> {};

// Any lock on USERS.DAT is reported as the lock it is, with its holder where it can be
// named; "being rewritten" is only for another Talmera.
TEST_P(LockHeldTest, GivesTheLockedMessageAndTouchesNothing) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  // A read lock needs no write access: the holder opens for reading alone, so only the
  // lock stands in the way.
  const bool reading = GetParam().type == F_RDLCK;
  const int fd =
      ::open((dir / "DATA/USERS.DAT").c_str(), (reading ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = GetParam().type;
  lock.l_whence = SEEK_SET;
  lock.l_start = GetParam().command == F_SETLK ? 1567 : 0;  // one record, or all of it
  lock.l_len = GetParam().command == F_SETLK ? 1567 : 0;
  ASSERT_EQ(::fcntl(fd, GetParam().command, &lock), 0);

  PtySession s(dir.Path());
  ASSERT_TRUE(ReadyToWrite(s, First));
  s.Send("n");
  ASSERT_TRUE(s.WaitForText("Press a key.")) << s.ScreenDump();
  const std::string w = WindowText(s);
  // The holder is named, an open-file-description lock's too (found through fdinfo).
  const std::string holder = OwnName() + " (pid " + std::to_string(::getpid()) + ").";
  EXPECT_NE(w.find("USERS.DAT is locked by " + holder), std::string::npos) << s.ScreenDump();
  EXPECT_EQ(w.find(Locked), std::string::npos) << s.ScreenDump();
  ExpectOpenFailureThenMenu(s, "Try again when it has finished.");
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "no USERS.NEW made";
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Holders, LockHeldTest, ::testing::ValuesIn(LockHolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TwoWritersTest, SecondProgramMeetsTheLockAndLeavesTheFirstsWorkFileAlone) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 4000));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  const std::string work = dir / "DATA/USERS.NEW";
  PtySession a(dir.Path());
  PtySession b(dir.Path());
  ASSERT_TRUE(ReadyToWrite(a, First) && ReadyToWrite(b, Second));
  ASSERT_TRUE(throttle::SendHeld(a, "n"));
  ASSERT_TRUE(throttle::HoldAtSize(a, work, SizeOf(dir / "DATA/USERS.DAT") / 2));
  struct stat held {};
  ASSERT_EQ(::stat(work.c_str(), &held), 0);

  b.Send("n");
  ExpectOpenFailureThenMenu(b, Locked);
  struct stat after {};
  ASSERT_EQ(::stat(work.c_str(), &after), 0) << "the first program's work file is still there";
  EXPECT_EQ(after.st_ino, held.st_ino);
  EXPECT_EQ(after.st_size, held.st_size);

  throttle::Release(a);
  ASSERT_TRUE(a.WaitForText("TALMERA MAIN MENU", LongWaitMs)) << a.ScreenDump();
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), Apply(old, First.pending));
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

// A writer that changes a record in place and puts the modification time back, as
// `touch -r` does: its open for writing breaks the pass's lease, so the pass gives up at
// once, and the opener is not held up.
TEST(HiddenChangeTest, InPlaceChangeWithTimesPutBackIsFoundAndKept) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 4000));
  const std::string usersDat = dir / "DATA/USERS.DAT";
  const std::string work = dir / "DATA/USERS.NEW";
  PtySession s(dir.Path());
  ASSERT_TRUE(ReadyToWrite(s, First));
  ASSERT_TRUE(throttle::SendHeld(s, "n"));
  ASSERT_TRUE(throttle::HoldAtSize(s, work, SizeOf(usersDat) / 2));

  struct stat before {};
  ASSERT_EQ(::stat(usersDat.c_str(), &before), 0);
  ASSERT_TRUE(node::StartLeaseBreak(usersDat)) << "the pass holds no lease";
  throttle::Release(s);
  std::chrono::milliseconds waited{};
  const int fd = node::OpenForWriting(usersDat, waited);
  ASSERT_GE(fd, 0);
  EXPECT_LT(waited, node::NotHeldUp);
  ASSERT_EQ(::pwrite(fd, "Z", 1, 1567 * 3000 + 10), 1);
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, usersDat.c_str(), times, 0), 0);
  const std::string changed = ReadWhole(usersDat);

  if (!s.WaitForText("Press a key.", LongWaitMs)) {
    // Say how it ended: a break signal that reached another thread would end the program.
    const auto end = s.WaitForExit(1000);
    FAIL() << s.ScreenDump()
           << (end ? "ended with code " + std::to_string(end->code) + ", signal " +
                         std::to_string(end->signal)
                   : std::string("still running"));
  }
  EXPECT_NE(WindowText(s).find(OpenedMeanwhile), std::string::npos) << s.ScreenDump();
  EXPECT_EQ(ReadWhole(usersDat), changed) << "the other writer's change is kept";
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

// Another program empties USERS.DAT with an open for reading and O_TRUNC, which no lease
// sees, at chosen moments of `apply`'s pass: whenever it comes, and also when no record would
// change, it is another program's change (exit 75) with the sizes named, nothing is replaced,
// the backup is not put in place and the other program's empty file is kept.
TEST(TruncatedDuringPassTest, EveryMomentIsAnotherProgramsChange) {
  struct Case {
    const char* name;
    double share;  // of USERS.NEW's full size reached; 0: as soon as it appears
    std::vector<std::string> args;
  };
  const std::vector<std::string> change = {"apply", "--hotkeys", "on", "--no-backup"};
  const Case cases[] = {
      {"as soon as USERS.NEW appears", 0, change},
      {"at a quarter", 0.25, change},
      {"at three quarters", 0.75, change},
      {"with a backup, at a half", 0.5, {"apply", "--hotkeys", "on"}},
      {"no record would change", 0, {"apply", "--hotkeys", "on", "--records", "90000-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 30000));
    const std::string usersDat = dir / "DATA/USERS.DAT";
    const std::string work = dir / "DATA/USERS.NEW";
    const off_t full = SizeOf(usersDat);
    PtyOptions options;
    options.args = c.args;
    PtySession s(dir.Path(), options);
    ASSERT_TRUE(c.share > 0 ? throttle::HoldAtSize(s, work, static_cast<off_t>(full * c.share))
                            : throttle::HoldWhen(s, [&] { return SizeOf(work) >= 0; }))
        << s.Output();
    ASSERT_EQ(::close(::open(usersDat.c_str(), O_RDONLY | O_TRUNC)), 0);
    throttle::Release(s);
    const auto end = s.WaitForExit(LongWaitMs);
    ASSERT_TRUE(end && end->exited) << s.Output();
    EXPECT_EQ(end->code, 75) << s.Output();
    EXPECT_NE(s.Output().find("USERS.DAT: changed by another program during the pass; it held "
                              "30,000 records when the pass began; it is now 0 bytes; it was "
                              "not replaced; try again"),
              std::string::npos)
        << s.Output();
    EXPECT_EQ(SizeOf(usersDat), 0) << "the other program's change is kept";
    EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
    EXPECT_FALSE(dir.Exists("DATA/USERS.DA!"));
    EXPECT_FALSE(dir.Exists("DATA/USERS.JNL"));
  }
}

// Ctrl-Z in the middle of W: the lease and the write are given up before the program stops,
// so a node opens USERS.DAT at once while Talmera stands stopped; afterwards it says so.
TEST(SuspendTest, CtrlZDuringAPassLetsANodeOpenAtOnce) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 40000));
  const std::string usersDat = dir / "DATA/USERS.DAT";
  const std::string work = dir / "DATA/USERS.NEW";
  const std::string old = ReadWhole(usersDat);
  PtySession s(dir.Path());
  ASSERT_TRUE(ReadyToWrite(s, First));
  ASSERT_TRUE(throttle::SendHeld(s, "n"));
  ASSERT_TRUE(throttle::HoldAtSize(s, work, SizeOf(usersDat) / 4));
  // The stop comes as the program runs on (a stop signal sent while it is held would be
  // discarded by the SIGCONT that lets it go).
  ASSERT_TRUE(node::HoldsALease(s.Pid()));
  throttle::Release(s);
  s.Signal(SIGTSTP);
  // A node opens once the lease is given up (an earlier open would break it).
  bool leaseGone = false;
  for (int tries = 0; tries < 500 && !leaseGone; ++tries) {
    leaseGone = !node::HoldsALease(s.Pid());
    if (!leaseGone) s.Pump(10);
  }
  EXPECT_TRUE(leaseGone) << "the stopped program still holds its lease";
  bool opened = false;
  for (int tries = 0; tries < 500 && !opened; ++tries) {
    const int fd = ::open(usersDat.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    opened = fd >= 0;
    if (opened) ::close(fd);
    s.Pump(10);
  }
  EXPECT_TRUE(opened) << "the stopped program still holds its lease";
  s.Signal(SIGCONT);
  ASSERT_TRUE(s.WaitForText("Press a key.", LongWaitMs)) << s.ScreenDump();
  EXPECT_NE(WindowText(s).find("The write was given up when the program was stopped; "
                               "USERS.DAT was NOT replaced."),
            std::string::npos)
      << s.ScreenDump();
  EXPECT_EQ(ReadWhole(usersDat), old);
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
  ASSERT_TRUE(Step(s, " ", "TALMERA MAIN MENU"));
}

// ---- Special files ----------------------------------------------------------------------

struct FifoCase {
  const char* name;
  const char* fifo;  // relative to the BBS directory
  bool configAbort;  // QUENDRIX.DAT: the abort screen; otherwise the open failure
};

const FifoCase FifoCases[] = {
    {"ConfigFile", "QUENDRIX.DAT", true},
    {"UsersFile", "DATA/USERS.DAT", false},
    {"WorkFile", "DATA/USERS.NEW", false},
};

class FifoTest : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoTest, NoHangAndTheRightMessage) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  std::filesystem::remove(dir / GetParam().fifo);
  ASSERT_EQ(::mkfifo((dir / GetParam().fifo).c_str(), 0666), 0);

  PtySession s(dir.Path());
  if (GetParam().configAbort) {
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << "hangs\n" << s.ScreenDump();
    EXPECT_EQ(end->code, 0);
    s.Pump(50);
    EXPECT_NE(s.ScreenDump().find("Error occured trying to open QUENDRIX.DAT file."),
              std::string::npos)
        << s.ScreenDump();
    EXPECT_NE(s.ScreenDump().find("Program aborted due to error."), std::string::npos);
  } else {
    ASSERT_TRUE(ReadyToWrite(s, First));
    s.Send("n");
    ExpectOpenFailureThenMenu(s, std::string(GetParam().fifo).substr(5) + ": not a regular file");
  }
  struct stat st {};
  ASSERT_EQ(::lstat((dir / GetParam().fifo).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left alone";
}

INSTANTIATE_TEST_SUITE_P(Names, FifoTest, ::testing::ValuesIn(FifoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Access rights ----------------------------------------------------------------------

TEST(AccessRightsTest, AclAndExtendedAttributesReadTheSameAfterAWrite) {
  for (const char* tool : {"setfacl", "getfacl", "setfattr", "getfattr"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  }
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  const std::string data = "cd '" + dir / "DATA" + "' && ";
  ASSERT_EQ(::chmod((dir / "DATA/USERS.DAT").c_str(), 0640), 0);
  // A named user who may write: the mask becomes rw- while the group stays r--.
  ASSERT_EQ(::system((data + "setfacl -m u:65534:rw USERS.DAT && "
                             "setfattr -n user.origin -v node-2 USERS.DAT")
                         .c_str()),
            0);
  const std::string acl = Output(data + "getfacl -n USERS.DAT");
  const std::string attributes = Output(data + "getfattr -d -m - USERS.DAT");
  ASSERT_NE(acl.find("group::r--"), std::string::npos) << acl;
  ASSERT_NE(attributes.find("user.origin"), std::string::npos) << attributes;

  PtySession s(dir.Path());
  ASSERT_TRUE(ReadyToWrite(s, First));
  s.Send("n");
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), Apply(old, First.pending)) << "it was rewritten";
  EXPECT_EQ(Output(data + "getfacl -n USERS.DAT"), acl);
  EXPECT_EQ(Output(data + "getfattr -d -m - USERS.DAT"), attributes);
}

// ---- A disk without room ----------------------------------------------------------------

/// talmera with a file-size limit of `bytes`.
PtyOptions WithFileSizeLimit(off_t bytes) {
  PtyOptions options;
  options.program = "/usr/bin/prlimit";
  options.args = {"--fsize=" + std::to_string(bytes), TALMERA_BIN};
  return options;
}

class NoRoomTest : public ::testing::TestWithParam<bool> {};

TEST_P(NoRoomTest, FoundBeforeAnyRecordWithNothingLeftBehind) {
  const bool realDisk = GetParam();
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 2000));  // 3.1 MB
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  PtyOptions options;
  std::optional<SmallDisk> disk;
  if (realDisk) {
    // Room for USERS.DAT, not for a second copy.
    std::filesystem::remove(dir / "DATA/USERS.DAT");
    disk.emplace(dir / "DATA", "4m");
    if (!disk->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    dir.WriteFile("DATA/USERS.DAT", old);
  } else {
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
    options = WithFileSizeLimit(1 << 20);
  }

  PtySession s(dir.Path(), options);
  ASSERT_TRUE(ReadyToWrite(s, First));
  s.Send("n");
  ExpectOpenFailureThenMenu(s, "/DATA/USERS.NEW: No space left on device");
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "USERS.NEW is gone";
  s.Send("y");
  EXPECT_TRUE(s.WaitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Disks, NoRoomTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SmallTmpfs" : "FileSizeLimit");
});

// ---- Read-only files under root ---------------------------------------------------------

TEST(ReadOnlyTest, NoWriteBitMeansReadOnlyForRootToo) {
  {
    TempDir dir;
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
    const std::string old = dir.ReadFile("DATA/USERS.DAT");
    ASSERT_EQ(::chmod((dir / "DATA/USERS.DAT").c_str(), 0444), 0);
    PtySession s(dir.Path());
    ASSERT_TRUE(ReadyToWrite(s, First));
    s.Send("n");
    ExpectOpenFailureThenMenu(s, "/DATA/USERS.DAT: read-only file");
    EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
    EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"});
  }
  {
    TempDir dir;
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
    ASSERT_EQ(::chmod((dir / "QUENDRIX.DAT").c_str(), 0444), 0);
    PtySession s(dir.Path());
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_EQ(end->code, 0);
    s.Pump(50);
    EXPECT_NE(s.ScreenDump().find("Error occured trying to open QUENDRIX.DAT file."),
              std::string::npos)
        << s.ScreenDump();
    EXPECT_NE(s.ScreenDump().find("Program aborted due to error."), std::string::npos);
  }
}

}  // namespace
}  // namespace talmera
