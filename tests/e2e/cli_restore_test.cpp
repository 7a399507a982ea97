// `talmera restore`: USERS.DAT given back from USERS.DA! after an apply, the question asked on
// a terminal, and --yes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// Runs `talmera restore` on a sample BBS made anew for each test, then compares exit codes,
// messages and the bytes of both user files. SetUp keeps the 25-record USERS.DAT in memory as
// `original`; tests cut a shorter backup out of it and start the command through RunCli, or
// through PtySession when a question has to be answered. The backup must be in place before the
// command starts. The last test does without the fixture, because it needs a far larger file to
// catch a restore halfway.
class CliRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    original = dir.ReadFile("DATA/USERS.DAT");
  }
  /// USERS.DA! as a file of the first `records` records of USERS.DAT.
  void BackupOf(std::size_t records) const {
    // The backup is a byte prefix of `original`, so a restored file can be compared with the same
    // substr. Zero records gives an empty file; a count above 25 would stop at the end of
    // `original`, since substr clamps its length.
    dir.WriteFile("DATA/USERS.DA!", original.substr(0, records * reference::RecordBytes));
  }
  /// `talmera restore` on a terminal, up to its question.
  std::unique_ptr<PtySession> AskOnTerminal() const {
    PtyOptions options;
    options.args = {"restore"};
    auto s = std::make_unique<PtySession>(dir.Path(), options);
    // The counts are part of the text, so BackupOf(3) must have run first. EXPECT is used because
    // a fatal assertion needs a function returning void; the session is returned even when the
    // question never came.
    EXPECT_TRUE(s->WaitForText("Replace USERS.DAT (25 records) with USERS.DA! (3 records)? [y/N]"))
        << s->ScreenDump();
    return s;
  }

  TempDir dir;
  std::string original;
};

// Waits for the engine's pass and restore.
TEST_F(CliRestoreTest, RestoreAfterApplyGivesBackTheOldFileByteForByte) {
  const CliResult applied = RunCli(dir.Path(), {"apply", "--ar", "exactly:", "--ac", "give:*1",
                                                "--mailbox", "closed", "--include-sysop"});
  ASSERT_EQ(applied.code, 0) << applied.err;
  const std::string written = dir.ReadFile("DATA/USERS.DAT");
  // Guards the rest of the test: had the apply changed nothing, the comparisons below would hold
  // even for a restore that did nothing.
  ASSERT_FALSE(written == original);

  // The two files exchange names: the replaced one is the backup now, so a second restore
  // goes back to the write.
  const CliResult r = RunCli(dir.Path(), {"restore", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == written) << "the replaced file was not kept";
  // The journal comes from the apply; a BBS that was only restored has just the two user files.
  // The exact list also shows that no work file stays behind.
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
  EXPECT_NE(r.out.find("25 records"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The replaced file is now USERS.DA!"), std::string::npos) << r.out;

  const CliResult again = RunCli(dir.Path(), {"restore", "--yes"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == written);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == original);
}

TEST_F(CliRestoreTest, OnATerminalNoAnswerButYesLeavesEverything) {
  BackupOf(3);
  // Declining is no error, so each answer ends with 0. The last one shows that starting with "yes"
  // is not enough. One directory serves all three rounds because none of them may change it.
  for (const std::string answer : {"n\r", "\r", "yes please\r"}) {
    SCOPED_TRACE(answer);
    const auto before = clitest::DirectoryState(dir.Path());
    auto s = AskOnTerminal();
    s->Send(answer);
    const auto end = s->WaitForExit();
    ASSERT_TRUE(end.has_value()) << s->ScreenDump();
    EXPECT_EQ(end->code, 0);
    EXPECT_TRUE(s->WaitForText("Nothing restored: USERS.DAT is as it was.")) << s->ScreenDump();
    EXPECT_EQ(clitest::DirectoryState(dir.Path()), before);
  }
}

// Waits for the engine's restore.
TEST_F(CliRestoreTest, OnATerminalYesRestores) {
  BackupOf(3);
  auto s = AskOnTerminal();
  // The capital letter counts as well as the small one sent in the missing-file test; \r is what
  // the Enter key sends.
  s->Send("Y\r");
  const auto end = s->WaitForExit();
  ASSERT_TRUE(end.has_value()) << s->ScreenDump();
  EXPECT_EQ(end->code, 0) << s->ScreenDump();
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original.substr(0, 3 * reference::RecordBytes));
}

TEST_F(CliRestoreTest, WithYesNothingIsAskedEvenOnATerminal) {
  BackupOf(3);
  PtyOptions options;
  options.args = {"restore", "--yes"};
  PtySession s(dir.Path(), options);
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  // Only the missing question is checked. Through RunCli, the same arguments with 3 records
  // against 25 end with 65, as the next test shows, so success is not assumed here.
  EXPECT_EQ(s.Output().find("[y/N]"), std::string::npos) << s.ScreenDump();
}

TEST_F(CliRestoreTest, ABackupThatWouldLoseUsersIsRefusedOrAskedAbout) {
  const std::string data = dir / "DATA/";
  // Two whole records, so the link case below is refused for being a link and not for the size of
  // what it points to.
  dir.WriteFile("outside", original.substr(0, 2 * reference::RecordBytes));
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Two cases pass --force to show that it overrides only the loss of some users, not an empty
  // backup or a link. The middle one leaves it out: 25 - 3 = 22 users lost.
  const std::vector<Case> cases = {
      {"an empty backup",
       [&] { BackupOf(0); },
       {"restore", "--yes", "--force"},
       65,
       data + "USERS.DA!: holds no records; restoring it would leave USERS.DAT without users, "
              "so nothing was restored"},
      {"fewer records with --yes alone",
       [&] { BackupOf(3); },
       {"restore", "--yes"},
       65,
       "USERS.DA! has 3 records, USERS.DAT 25: 22 users would be lost; give --force to restore "
       "it anyway."},
      {"a link to a file of records",
       [&] { std::filesystem::create_symlink(dir / "outside", data + "USERS.DA!"); },
       {"restore", "--yes", "--force"},
       66,
       data + "USERS.DA!: a symbolic link, not a regular file; a backup is restored only from a "
              "file of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's backup; on the first round there is nothing to remove, which is
    // no error. For a link, the link itself goes and its target stays.
    std::filesystem::remove(data + "USERS.DA!");
    c.arrange();
    // Taken after the case is arranged, so any difference can only come from the command.
    const auto before = clitest::DirectoryState(dir.Path());
    const CliResult r = RunCli(dir.Path(), c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "talmera: " + c.message + "\n");
    EXPECT_EQ(clitest::DirectoryState(dir.Path()), before);
  }
  // --force restores the shorter backup.
  std::filesystem::remove(data + "USERS.DA!");
  BackupOf(3);
  const CliResult forced = RunCli(dir.Path(), {"restore", "--yes", "--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original.substr(0, 3 * reference::RecordBytes));
}

TEST_F(CliRestoreTest, OnATerminalTheQuestionSaysHowManyUsersWouldGo) {
  BackupOf(3);
  auto s = AskOnTerminal();
  // The loss that makes --yes alone fail is only stated here, and the decision is left to the
  // answer.
  EXPECT_TRUE(s->WaitForText("USERS.DA! has 3 records, USERS.DAT 25: 22 users would be lost."))
      << s->ScreenDump();
  s->Send("n\r");
  ASSERT_TRUE(s->WaitForExit().has_value());
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original);
}

TEST_F(CliRestoreTest, AMissingUserFileIsMadeFromTheBackupWithItsAccess) {
  BackupOf(4);
  const std::string backup = dir.ReadFile("DATA/USERS.DA!");
  // An uncommon mode, so the check below proves it was taken from the backup: a file created with
  // 0666 under umask 022 would have 0644.
  ASSERT_EQ(::chmod((dir / "DATA/USERS.DA!").c_str(), 0604), 0);
  for (const bool onTerminal : {false, true}) {
    SCOPED_TRACE(onTerminal ? "asked on a terminal" : "--yes");
    // The first round removes the sample's file, the second the one just restored. The backup
    // serves both rounds because it is copied here, not exchanged.
    std::filesystem::remove(dir / "DATA/USERS.DAT");
    if (onTerminal) {
      PtyOptions options;
      options.args = {"restore"};
      PtySession s(dir.Path(), options);
      ASSERT_TRUE(
          s.WaitForText("USERS.DAT is missing; create it from USERS.DA! (4 records)? [y/N]"))
          << s.ScreenDump();
      s.Send("y\r");
      const auto end = s.WaitForExit();
      ASSERT_TRUE(end.has_value()) << s.ScreenDump();
      EXPECT_EQ(end->code, 0) << s.ScreenDump();
    } else {
      const CliResult r = RunCli(dir.Path(), {"restore", "--yes"});
      EXPECT_EQ(r.code, 0) << r.err;
      // Position 0: the output has to begin with these words.
      EXPECT_EQ(r.out.find("USERS.DAT created from"), 0u) << r.out;
    }
    EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == backup);
    EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == backup) << "the backup changed";
    struct stat st {};
    ASSERT_EQ(::stat((dir / "DATA/USERS.DAT").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT"}));
  }
}

// A USERS.DAT that appears while the missing one is being made is never replaced.
TEST(CliRestoreMissingTest, AUserFileThatAppearsMeanwhileIsLeftAsItIs) {
  TempDir dir;
  // 40000 records of 1567 bytes are 62,680,000 bytes, enough work to leave a moment in which the
  // work file can be seen.
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 40000));
  const std::string work = dir / "DATA/USERS.NEW";
  std::filesystem::rename(dir / "DATA/USERS.DAT", dir / "DATA/USERS.DA!");
  bool held = false;
  for (int attempt = 0; attempt < 5 && !held; ++attempt) {
    // An attempt that came too late has already created USERS.DAT, which would make the next run
    // an ordinary restore.
    std::filesystem::remove(dir / "DATA/USERS.DAT");
    CliRun run(dir.Path(), {"restore", "--yes"});
    struct stat st {};
    // Ends when the work file shows up or the command is over, whichever comes first.
    while (!run.Ended() && ::stat(work.c_str(), &st) != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(run.Pid(), SIGSTOP);
    // Looked at again after the stop, because the restore may have finished between the last poll
    // and the signal. Only a work file still present means USERS.DAT is not yet in place.
    held = !run.Ended() && ::stat(work.c_str(), &st) == 0;
    if (held) dir.WriteFile("DATA/USERS.DAT", "a node's new user file");
    ::kill(run.Pid(), SIGCONT);
    // The command has been continued whether or not it was held; a stopped process could never
    // end.
    const CliResult r = run.Wait();
    if (!held) continue;
    EXPECT_EQ(r.code, 75) << r.err;
    EXPECT_NE(r.err.find("appeared while it was being made from its backup"), std::string::npos)
        << r.err;
    EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), "a node's new user file");
    EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT"}));
  }
  // Losing the race five times says nothing about the restore, so it is no failure.
  if (!held) GTEST_SKIP() << "the restore ended before it could be held";
}

}  // namespace
}  // namespace talmera
