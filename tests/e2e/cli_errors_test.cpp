// The command line's failures over real files: each exit code, a one-line message naming the
// file and the reason, and the data directory left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "node_opener.h"
#include "sample_bbs.h"
#include "stopped_pass.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

// Runs the talmera command against throwaway sample directories and checks how it fails. Most
// failures are a table row of this type: setup damages a fresh sample BBS, args are run, and
// RunCases compares the exit code, the message and the directory with what the row expects. Two
// tests feed it rows, one for failures met before any write and one for failures during a write.
// The last test interferes with a pass already running, so it holds that pass, acts, and resumes
// it. The codes are those of sysexits.h: 64 usage, 65 bad data, 66 no input, 73 cannot create, 74
// I/O error, 75 try again.
struct ErrorCase {
  std::string name;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> args;
  int code;
  std::string message;  // a part of the line after "talmera: "
  CliOptions options = {};
  /// A work file made and removed again moves its directory's modification time: the
  /// directory's entries still have to be as they were.
  bool workFileMade = false;
};

void Nothing(const TempDir&) {}
// With a backup in place, restore's refusal can only be about the confirmation, not about a backup
// it could not find.
void CopyBackup(const TempDir& d) { fs::copy_file(d / "DATA/USERS.DAT", d / "DATA/USERS.DA!"); }

/// Runs each case on a fresh sample BBS of three users and checks the exit code, the one
/// line on standard error, nothing on standard output, and the directory untouched.
void RunCases(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // An ASSERT here leaves RunCases altogether, so the remaining rows are not run.
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
    c.setup(dir);
    // Taken after setup, so the damage the row asks for is part of the baseline and not counted as
    // a change.
    const auto before = clitest::DirectoryState(dir.Path(), !c.workFileMade);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      // The directory's name is not known when the table is written, so "@/nowhere" becomes the
      // path of "nowhere" inside this row's directory. The rows are const, hence the copy of args.
      if (arg.rfind("@/", 0) == 0) arg = dir / arg.substr(2);  // a path inside the directory
    }
    const CliResult r = RunCli(dir.Path(), args, c.options);
    EXPECT_EQ(r.code, c.code) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("talmera: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err << "  should say: " << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(clitest::DirectoryState(dir.Path(), !c.workFileMade), before)
        << "the directory changed";
  }
}

const std::string NotWhole = "is not a multiple of the 1567-byte record";

TEST(CliErrorsTest, FailuresBeforeAnythingIsWritten) {
  // Three records of 1567 bytes are 4701; the 100 added bytes make the 4801 that the first
  // partial-record row looks for.
  const auto partial = [](const TempDir& d) {
    d.WriteFile("DATA/USERS.DAT", d.ReadFile("DATA/USERS.DAT") + std::string(100, 'x'));
  };
  const auto noUsers = [](const TempDir& d) { fs::remove(d / "DATA/USERS.DAT"); };
  // Opening a FIFO for reading normally blocks until a writer comes, so a command that opened it
  // that way before checking its type would hang here. The ASSERT leaves just this lambda;
  // RunCases goes on.
  const auto fifoUsers = [](const TempDir& d) {
    fs::remove(d / "DATA/USERS.DAT");
    ASSERT_EQ(::mkfifo((d / "DATA/USERS.DAT").c_str(), 0600), 0);
  };
  // A directory can be opened read-only without error, so success of the open alone does not show
  // that the path is a regular file.
  const auto dirUsers = [](const TempDir& d) {
    fs::remove(d / "DATA/USERS.DAT");
    d.MakeDirs("DATA/USERS.DAT");
  };
  // The rows go by exit code, 64 to 73. USERS.DA! as a directory appears under two codes: restore
  // has no input to read from it (66), while apply cannot create its backup there (73).
  const std::vector<ErrorCase> cases = {
      {"unknown option", Nothing, {"list", "--bogus"}, 64, "unknown option \"--bogus\""},
      {"bad flag letter", Nothing, {"apply", "--ac", "give:Z"}, 64, "\"Z\" is not an AC flag"},
      {"bad value",
       Nothing,
       {"apply", "--screen-pause", "maybe"},
       64,
       "\"maybe\" is not on or off"},
      {"no change", Nothing, {"apply", "--records", "2-"}, 64, "no change given"},
      {"restore without a terminal", CopyBackup, {"restore"}, 64, "pass --yes"},

      {"partial record: list",
       partial,
       {"list"},
       65,
       "DATA/USERS.DAT: its size (4801 bytes) " + NotWhole},
      {"partial record: summary", partial, {"summary"}, 65, NotWhole},
      {"partial record: dry run", partial, {"apply", "--hotkeys", "on", "--dry-run"}, 65, NotWhole},
      {"partial record: apply", partial, {"apply", "--hotkeys", "on"}, 65, NotWhole},
      {"partial record: restore",
       [](const TempDir& d) { d.WriteFile("DATA/USERS.DA!", "short"); },
       {"restore", "--yes"},
       65,
       "USERS.DA!: its size (5 bytes) " + NotWhole},
      {"short QUENDRIX.DAT",
       [](const TempDir& d) { fs::resize_file(d / "QUENDRIX.DAT", 7030); },
       {"list"},
       65,
       "QUENDRIX.DAT: shorter than its 7031-byte record"},

      {"no QUENDRIX.DAT",
       [](const TempDir& d) { fs::remove(d / "QUENDRIX.DAT"); },
       {"summary"},
       66,
       "/QUENDRIX.DAT: No such file or directory; run talmera in the BBS's main directory, or "
       "give --bbs DIR or --users FILE"},
      {"QUENDRIX.DAT a directory",
       [](const TempDir& d) {
         fs::remove(d / "QUENDRIX.DAT");
         d.MakeDirs("QUENDRIX.DAT");
       },
       {"list"},
       66,
       "QUENDRIX.DAT: Is a directory"},
      {"no USERS.DAT: list", noUsers, {"list"}, 66, "DATA/USERS.DAT: No such file or directory"},
      {"no USERS.DAT: apply",
       noUsers,
       {"apply", "--ar", "give:A"},
       66,
       "DATA/USERS.DAT: No such file"},
      {"USERS.DAT a pipe: list", fifoUsers, {"list"}, 66, "DATA/USERS.DAT: not a regular file"},
      {"USERS.DAT a pipe: apply", fifoUsers, {"apply", "--ar", "give:A"}, 66, "not a regular file"},
      {"USERS.DAT a directory",
       dirUsers,
       {"apply", "--ar", "give:A", "--dry-run"},
       66,
       "not a regular file"},
      {"no BBS directory",
       Nothing,
       {"list", "--bbs", "@/nowhere"},
       66,
       "nowhere: No such file or directory"},
      {"no user file",
       Nothing,
       {"summary", "--users", "@/DATA/OTHER.DAT"},
       66,
       "DATA/OTHER.DAT: No such file or directory"},
      {"no backup to restore",
       Nothing,
       {"restore", "--yes"},
       66,
       "DATA/USERS.DA!: No such file or directory"},
      {"backup a directory",
       [](const TempDir& d) { d.MakeDirs("DATA/USERS.DA!"); },
       {"restore", "--yes"},
       66,
       "USERS.DA!: not a regular file"},

      {"USERS.DA! a directory",
       [](const TempDir& d) { d.MakeDirs("DATA/USERS.DA!"); },
       {"apply", "--ar", "give:A"},
       73,
       "DATA/USERS.DA!: exists and is not a regular file; nothing was written"},
      {"USERS.DA! a link",
       [](const TempDir& d) {
         // The link's target lies inside the sample directory, so a backup written through the
         // link would alter something under the directory being compared.
         d.WriteFile("elsewhere", "keep me");
         fs::create_symlink(d / "elsewhere", d / "DATA/USERS.DA!");
       },
       {"apply", "--mailbox", "open"},
       73,
       "exists and is not a regular file"},
  };
  RunCases(cases);
}

/// Runs the command under a file-size limit of `blocks` (512-byte blocks) set by sh.
CliOptions UnderFileSizeLimit(int blocks) {
  CliOptions options;
  // sh takes the word after the script as $0 and the rest as "$@", so the command and its
  // arguments pass through without requoting. exec puts the command in the shell's place, which
  // makes the exit code its own; && keeps it from running without the limit.
  options.prefix = {"/bin/sh", "-c",
                    "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\""};
  return options;
}

// Waits for the engine's pass and the safe copy.
TEST(CliErrorsTest, FailuresOfTheWriteLeaveEverythingAsItWas) {
  const auto workFileBlocked = [](const TempDir& d) {
    // USERS.NEW becomes a directory with a file in it, which neither unlink nor rmdir can clear
    // away.
    d.WriteFile("DATA/USERS.NEW/in-the-way", "x");
  };
  // Four blocks are 2048 bytes, less than the 4701 of the three records, so a full copy cannot be
  // written. With a backup wanted, the limit is met there first; --no-backup moves the failure on
  // to the pass. Passing the limit also raises SIGXFSZ, which by default ends the process, so code
  // 74 requires that the command survive the signal and see the write fail.
  const std::vector<ErrorCase> cases = {
      {"USERS.NEW cannot be created",
       workFileBlocked,
       {"apply", "--ar", "give:A", "--no-backup"},
       73,
       "USERS.NEW"},
      {"a full disk in the backup",
       Nothing,
       {"apply", "--ar", "give:A"},
       74,
       "USERS.DA!",
       UnderFileSizeLimit(4),
       true},
      {"a full disk in the pass",
       Nothing,
       {"apply", "--ar", "give:A", "--no-backup"},
       74,
       "",
       UnderFileSizeLimit(4),
       true},
  };
  RunCases(cases);
}

// Waits for the engine's pass.
TEST(CliErrorsTest, AnotherProgramAtWorkMeansTryAgain) {
  TempDir dir;
  // 60000 records are about 94 MB, to keep the pass busy long enough to be held part-way.
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 60000));
  const std::string original = dir.ReadFile("DATA/USERS.DAT");
  const std::vector<std::string> first = {"apply", "--hotkeys", "on", "--no-backup"};
  struct Interference {
    std::string name;
    std::function<void()> act;  // while the first pass is held
    int firstCode;
    std::string firstMessage;
    // The default does nothing but can be called: an empty std::function would throw inside the
    // thread and end the test program.
    std::function<void()> after = [] {};  // once the first pass runs on
  };
  CliResult second;
  std::string changedFile = original;
  // XOR with 0xFF changes the byte whatever it holds, and the size stays the same.
  changedFile[0] = static_cast<char>(changedFile[0] ^ 0xFF);
  const std::vector<Interference> cases = {
      {"a second apply",
       [&] {
         second = RunCli(dir.Path(), {"apply", "--ar", "give:A", "--no-backup"});
       },
       0, ""},
      // A node's open for writing breaks the pass's lease: the pass gives up at once and
      // the node writes without waiting.
      {"USERS.DAT changed", [&] { ASSERT_TRUE(node::StartLeaseBreak(dir / "DATA/USERS.DAT")); }, 75,
       "opened by another program during the write; it was NOT replaced",
       [&] {
         // The kernel holds up a conflicting open until the lease is given up or its break time
         // runs out. This write therefore belongs in after, beside the resumed pass; in act it
         // would wait for a process that is stopped.
         const auto start = std::chrono::steady_clock::now();
         dir.WriteFile("DATA/USERS.DAT", changedFile);
         EXPECT_LT(std::chrono::steady_clock::now() - start, node::NotHeldUp);
       }},
      {"USERS.NEW replaced",
       [&] {
         dir.WriteFile("DATA/other", "x");
         // The rename puts a different file under the work file's name, which writing into
         // USERS.NEW would not do.
         fs::rename(dir / "DATA/other", dir / "DATA/USERS.NEW");
       },
       75, "USERS.NEW was replaced"},
  };
  for (const Interference& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case's pass rewrites USERS.DAT and the second writes changedFile, so each case
    // starts by putting the first bytes back.
    dir.WriteFile("DATA/USERS.DAT", original);
    second = {};
    StoppedPass pass(dir, first);
    ASSERT_TRUE(pass.Stopped()) << "the pass ended before it could be held";
    c.act();
    // Started before Resume, which returns only with the pass's result; after has to run while the
    // pass does.
    std::thread node(c.after);
    const CliResult r = pass.Resume();
    node.join();
    EXPECT_EQ(r.code, c.firstCode) << r.err;
    EXPECT_NE(r.err.find(c.firstMessage), std::string::npos) << r.err;
    // Code 0 marks the case with a second apply: the held pass finishes, and the latecomer is the
    // one told to try again.
    if (c.firstCode == 0) {
      EXPECT_EQ(second.code, 75) << second.err;
      EXPECT_NE(second.err.find("being rewritten by another program"), std::string::npos)
          << second.err;
    } else {
      const std::string now = dir.ReadFile("DATA/USERS.DAT");
      // Compared inside EXPECT_TRUE so that a failure does not print two strings of 94 MB.
      EXPECT_TRUE(now == (c.name == "USERS.DAT changed" ? changedFile : original))
          << "USERS.DAT was replaced";
    }
  }
}

}  // namespace
}  // namespace talmera
