// What the user file survives: the program killed or ended by a signal at many moments of a
// long pass, a disk that fills up, and a user file or data directory that is not what it should
// be. After each, USERS.DAT is byte for byte the complete old or the complete new file, and the
// terminal is given back wherever the program could still do so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_session.h"
#include "menu_flow.h"
#include "pass_throttle.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using fault::ComposeAndWrite;
using fault::NormalModes;
using fault::ReadWhole;
using fault::Rewritten;
using fault::Step;
using fault::ToMenu;
using fault::WindowText;

constexpr std::size_t RecordSize = 1567;
constexpr int PassUsers = 50000;
constexpr int LongWaitMs = 30000;

using throttle::SizeOf;

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/// A sample BBS with a 50,000-record user file, its old and its expected new content.
struct LongPass {
  TempDir dir;
  std::string usersDat;
  std::string workFile;
  std::string old;
  std::string rewritten;

  LongPass() {
    EXPECT_TRUE(MakeSampleBbs(dir.Path(), PassUsers));
    usersDat = dir / "DATA/USERS.DAT";
    workFile = dir / "DATA/USERS.NEW";
    old = ReadWhole(usersDat);
    EXPECT_EQ(old.size(), PassUsers * RecordSize);
    rewritten = Rewritten(old);
  }

  /// Starts the pass and holds the program, stopped, once USERS.NEW has reached
  /// `twelfths`/12 of its full size (0: just made; 12: complete, just before the replace).
  bool StartAndHoldAt(PtySession& s, int twelfths) const {
    if (!ToMenu(s) || !ComposeAndWrite(s, 'n', true)) return false;
    const off_t wanted = static_cast<off_t>(rewritten.size()) * twelfths / 12;
    return throttle::HoldAtSize(s, workFile, wanted);
  }

  /// "old", "new" or a description of what USERS.DAT is instead.
  std::string State() const {
    const std::string now = ReadWhole(usersDat);
    if (now == old) return "old";
    if (now == rewritten) return "new";
    return "neither old nor new: " + std::to_string(now.size()) + " bytes";
  }
};

// ---- Killed during the pass -------------------------------------------------------------

class KilledDuringPassTest : public ::testing::TestWithParam<int> {};

TEST_P(KilledDuringPassTest, UsersFileIsOldOrNewWhole) {
  LongPass pass;
  PtySession s(pass.dir.Path());
  ASSERT_TRUE(pass.StartAndHoldAt(s, GetParam())) << s.ScreenDump();
  s.Signal(SIGKILL);
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->signal, SIGKILL);
  const std::string state = pass.State();
  EXPECT_TRUE(state == "old" || state == "new") << state;
  EXPECT_TRUE(fault::JournalAgrees(pass.dir.Path(), state));
  RecordProperty("users_dat", state);
}

// From a work file just made to a complete one, in twelfths of the pass.
INSTANTIATE_TEST_SUITE_P(Twelfths, KilledDuringPassTest, ::testing::Range(0, 13));

struct EndSignal {
  int signo;
  int twelfths;
};

class EndSignalDuringPassTest : public ::testing::TestWithParam<EndSignal> {};

// Every ending signal, the break key's SIGINT included, leaves no work file; the program ends by
// the same signal (SIGINT: "^C" and 255, as a break does), with the terminal given back.
TEST_P(EndSignalDuringPassTest, EndsBySignalTerminalBackNoWorkFileAndNextWriteWorks) {
  LongPass pass;
  const int signo = GetParam().signo;
  {
    PtySession s(pass.dir.Path());
    ASSERT_TRUE(pass.StartAndHoldAt(s, GetParam().twelfths)) << s.ScreenDump();
    s.Signal(signo);
    throttle::Release(s);
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value());
    if (signo == SIGINT) {
      EXPECT_TRUE(end->exited) << "signal " << end->signal;
      EXPECT_EQ(end->code, 255);
      EXPECT_NE(s.Output().find("^C"), std::string::npos);
    } else {
      EXPECT_FALSE(end->exited) << "exit code " << end->code;
      EXPECT_EQ(end->signal, signo);
    }
    EXPECT_TRUE(NormalModes(s.Modes()));
    const std::string state = pass.State();
    EXPECT_TRUE(state == "old" || state == "new") << state;
    // The journal's entry is appended before the rename and stays; the work file is removed.
    EXPECT_TRUE(fault::JournalAgrees(pass.dir.Path(), state));
    std::vector<std::string> left = pass.dir.List("DATA");
    std::erase(left, "USERS.JNL");
    EXPECT_EQ(left, std::vector<std::string>{"USERS.DAT"}) << "a file of ours left";
  }
  pass.dir.WriteFile("DATA/USERS.DAT", pass.old);
  PtySession s(pass.dir.Path());
  ASSERT_TRUE(ToMenu(s) && ComposeAndWrite(s));
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU", LongWaitMs)) << s.ScreenDump();
  EXPECT_EQ(pass.State(), "new");
  EXPECT_FALSE(pass.dir.Exists("DATA/USERS.NEW"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalDuringPassTest,
                         ::testing::Values(EndSignal{SIGTERM, 4}, EndSignal{SIGHUP, 8},
                                           EndSignal{SIGTERM, 12}, EndSignal{SIGINT, 6},
                                           EndSignal{SIGQUIT, 2}, EndSignal{SIGUSR1, 10},
                                           EndSignal{SIGALRM, 0}, EndSignal{SIGRTMIN + 3, 7}),
                         [](const auto& info) {
                           const int signo = info.param.signo;
                           const std::string name = signo >= SIGRTMIN
                                                        ? "RT" + std::to_string(signo - SIGRTMIN)
                                                        : std::string(sigabbrev_np(signo));
                           return name + "At" + std::to_string(info.param.twelfths) + "Twelfths";
                         });

// ---- A full disk ------------------------------------------------------------------------

/// Options that start talmera with a file-size limit of `blocks` (the shell's ulimit units).
PtyOptions WithFileSizeLimit(int blocks) {
  PtyOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\"", TALMERA_BIN};
  return options;
}

// The room for USERS.NEW is made before the first record, so a full disk is found there
// (tests/e2e/hostile_test.cpp). Where the pass holds no lease on USERS.DAT (root without
// CAP_LEASE on a file it does not own), a write can still fail when USERS.DAT grows during
// the pass beyond what was reserved: the stop then removes the pass's own USERS.NEW.
TEST(DiskFullTest, WriteFailingMidPassEndsWith101AndLeavesNoWorkFile) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run without CAP_LEASE on another's file";
  TempDir dir;
  // Big enough that the records still to be read when the program is held cannot all pass in
  // one slice of its run, however loaded the machine (a slice can last tens of milliseconds
  // then, and the pass reads some 1.5 GB a second).
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 60000));
  const std::string usersDat = dir / "DATA/USERS.DAT";
  const std::string work = dir / "DATA/USERS.NEW";
  ASSERT_EQ(::chown(usersDat.c_str(), 2001, 3000), 0);
  const off_t size = SizeOf(usersDat);
  PtyOptions options;
  options.program = "/usr/bin/setpriv";
  options.args = {"--bounding-set=-lease", "/usr/bin/prlimit",
                  "--fsize=" + std::to_string(size + RecordSize * 10), TALMERA_BIN};

  PtySession s(dir.Path(), options);
  ASSERT_TRUE(ToMenu(s) && ComposeAndWrite(s, 'n', true));
  ASSERT_TRUE(throttle::HoldAtSize(s, work, size / 8)) << s.ScreenDump();
  // Another writer, not one that locks, adds users beyond the program's file-size limit.
  const std::string grown = ReadWhole(usersDat) + std::string(RecordSize * 100, 'g');
  dir.WriteFile("DATA/USERS.DAT", grown);
  throttle::Release(s);

  const auto end = s.WaitForExit(LongWaitMs);
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_TRUE(end->exited) << "signal " << end->signal;
  EXPECT_EQ(end->code, 101);
  EXPECT_NE(s.Output().find("Runtime error 101 at "), std::string::npos);
  EXPECT_TRUE(NormalModes(s.Modes()));
  EXPECT_EQ(ReadWhole(usersDat), grown);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "no USERS.NEW left";
}

// A disk without room for the new file is found before the backup is made, so no backup is
// begun and nothing is left behind.
TEST(DiskFullTest, NoRoomForTheNewFileIsFoundBeforeTheBackupAndLeavesEverything) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 2000));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");

  PtySession s(dir.Path(), WithFileSizeLimit(1000));
  ASSERT_TRUE(ToMenu(s));
  ASSERT_TRUE(flow::WriteToBackupQuestion(s) &&
              Step(s, "y", "USERS.NEW: No space left on device", LongWaitMs) &&
              Step(s, " ", "TALMERA MAIN MENU"));
  EXPECT_EQ(WindowText(s).find("Making Backup"), std::string::npos);
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), old);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"}) << "no partial backup";
  s.Send("q");
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
}

// ---- The user file and the data directory -----------------------------------------------

/// How a case leaves the data directory before the write, and whether the program runs as
/// the unprivileged user "nobody" (so that permissions hold even when the tests run as root).
struct FileCase {
  const char* name;
  void (*prepare)(const TempDir& dir);
  bool asNobody;
  enum Outcome { OpenFailure, Exit100, Rewritten } outcome;
  const char* reason;  // for OpenFailure: the system's reason shown
};

constexpr uid_t Nobody = 65534;

void Remove(const TempDir& dir) { std::filesystem::remove(dir / "DATA/USERS.DAT"); }

void MakeDirectory(const TempDir& dir) {
  std::filesystem::remove(dir / "DATA/USERS.DAT");
  dir.MakeDirs("DATA/USERS.DAT");
  dir.WriteFile("DATA/USERS.DAT/inside", "kept");
}

void AddPartialRecord(const TempDir& dir) {
  dir.WriteFile("DATA/USERS.DAT", dir.ReadFile("DATA/USERS.DAT") + std::string(100, 'x'));
}

void ReadOnlyForUser(const TempDir& dir) {
  ::chmod((dir / "DATA").c_str(), 0777);
  ::chmod((dir / "DATA/USERS.DAT").c_str(), 0444);
}

void DirectoryNotWritable(const TempDir& dir) {
  ::chmod((dir / "DATA/USERS.DAT").c_str(), 0666);
  ::chmod((dir / "DATA").c_str(), 0555);
}

void WorkFileIsDirectory(const TempDir& dir) { dir.MakeDirs("DATA/USERS.NEW"); }

void WorkFileLinksToUsersFile(const TempDir& dir) {
  std::filesystem::create_symlink("USERS.DAT", dir / "DATA/USERS.NEW");
}

void UsersFileIsLink(const TempDir& dir) {
  dir.MakeDirs("REAL");
  std::filesystem::rename(dir / "DATA/USERS.DAT", dir / "REAL/USERS.DAT");
  std::filesystem::create_symlink("../REAL/USERS.DAT", dir / "DATA/USERS.DAT");
}

const FileCase FileCases[] = {
    {"Missing", &Remove, false, FileCase::OpenFailure, "No such file or directory"},
    {"Directory", &MakeDirectory, false, FileCase::OpenFailure, "Is a directory"},
    {"PartialLastRecord", &AddPartialRecord, false, FileCase::Exit100, ""},
    {"ReadOnlyForUser", &ReadOnlyForUser, true, FileCase::OpenFailure, "read-only file"},
    {"DataDirectoryNotWritable", &DirectoryNotWritable, true, FileCase::OpenFailure,
     "Permission denied"},
    {"WorkFileNameIsDirectory", &WorkFileIsDirectory, false, FileCase::OpenFailure,
     "Is a directory"},
    {"WorkFileNameLinksToUsersFile", &WorkFileLinksToUsersFile, false, FileCase::Rewritten, ""},
};

/// Every entry below a directory (links not followed) with its bytes or link target.
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string().substr(root.size());
    if (entry.is_symlink()) {
      entries.push_back(path + " -> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      entries.push_back(path + "/");
    } else {
      entries.push_back(path + ": " + ReadWhole(entry.path().string()));
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class UserFileCaseTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(UserFileCaseTest, NothingIsLost) {
  const FileCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  PtyOptions options;
  if (c.asNobody) {
    if (::geteuid() != 0 && ::geteuid() != Nobody) {
      GTEST_SKIP() << "needs root to run the program as nobody, or to be nobody";
    }
    if (::geteuid() == 0) {
      if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
      options.program = "/usr/bin/setpriv";
      options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", TALMERA_BIN};
      ::chmod(dir.Path().c_str(), 0755);
      ::chmod((dir / "QUENDRIX.DAT").c_str(), 0666);  // opened for reading and writing
    }
  }
  c.prepare(dir);
  const std::vector<std::string> before = Snapshot(dir.Path());

  PtySession s(dir.Path(), options);
  ASSERT_TRUE(ToMenu(s));
  ASSERT_TRUE(ComposeAndWrite(s));

  switch (c.outcome) {
    case FileCase::OpenFailure: {
      ASSERT_TRUE(s.WaitForText("Press a key.")) << s.ScreenDump();
      const std::string screen = fault::WindowText(s);
      EXPECT_NE(screen.find("Error occured while opening USERS.DAT or USERS.NEW files"),
                std::string::npos)
          << screen;
      EXPECT_NE(screen.find(c.reason), std::string::npos) << screen;
      EXPECT_EQ(Snapshot(dir.Path()), before) << "the files are as they were";
      ASSERT_TRUE(Step(s, " ", "TALMERA MAIN MENU"));
      // Nothing was written: quitting asks.
      ASSERT_TRUE(Step(s, "q", "you STILL wish to quit"));
      s.Send("y");
      const auto end = s.WaitForExit();
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->code, 0);
      EXPECT_TRUE(NormalModes(s.Modes()));
      break;
    }
    case FileCase::Exit100: {
      const auto end = s.WaitForExit();
      ASSERT_TRUE(end.has_value()) << s.ScreenDump();
      EXPECT_EQ(end->code, 100);
      EXPECT_NE(s.Output().find("Runtime error 100 at "), std::string::npos);
      EXPECT_TRUE(NormalModes(s.Modes()));
      EXPECT_EQ(ReadWhole(dir / "DATA/USERS.DAT"), old + std::string(100, 'x'));
      EXPECT_FALSE(dir.Exists("DATA/USERS.NEW")) << "the stop removed the pass's work file";
      break;
    }
    case FileCase::Rewritten: {
      ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
      EXPECT_EQ(ReadWhole(dir / "DATA/USERS.DAT"), Rewritten(old));
      EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
      s.Send("q");
      const auto end = s.WaitForExit();
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->code, 0);
      break;
    }
  }
}

TEST(UserFileLinkTest, TheLinkStaysAndItsTargetIsRewritten) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  const std::string old = dir.ReadFile("DATA/USERS.DAT");
  UsersFileIsLink(dir);

  PtySession s(dir.Path());
  ASSERT_TRUE(ToMenu(s) && ComposeAndWrite(s));
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
  EXPECT_TRUE(IsSymbolicLink(dir / "DATA/USERS.DAT")) << "the link was replaced by a file";
  EXPECT_EQ(ReadWhole(dir / "REAL/USERS.DAT"), Rewritten(old)) << "the link's target";
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"});
  EXPECT_EQ(dir.List("REAL"), std::vector<std::string>{"USERS.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Cases, UserFileCaseTest, ::testing::ValuesIn(FileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talmera
