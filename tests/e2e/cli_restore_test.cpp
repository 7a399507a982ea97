// `talmera restore`: USERS.DAT given back from USERS.DA! after an apply, the question asked on
// a terminal, and --yes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

class CliRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    original = dir.ReadFile("DATA/USERS.DAT");
  }
  /// USERS.DA! as a file of the first `records` records of USERS.DAT.
  void BackupOf(std::size_t records) const {
    dir.WriteFile("DATA/USERS.DA!", original.substr(0, records * reference::RecordBytes));
  }
  /// `talmera restore` on a terminal, up to its question.
  std::unique_ptr<PtySession> AskOnTerminal() const {
    PtyOptions options;
    options.args = {"restore"};
    auto s = std::make_unique<PtySession>(dir.Path(), options);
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
  ASSERT_FALSE(dir.ReadFile("DATA/USERS.DAT") == original);
  const std::string backup = dir.ReadFile("DATA/USERS.DA!");

  const CliResult r = RunCli(dir.Path(), {"restore", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == backup) << "the backup changed";
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT"}));
  EXPECT_NE(r.out.find("25 records"), std::string::npos) << r.out;
}

TEST_F(CliRestoreTest, OnATerminalNoAnswerButYesLeavesEverything) {
  BackupOf(3);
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
  EXPECT_EQ(s.Output().find("[y/N]"), std::string::npos) << s.ScreenDump();
}

}  // namespace
}  // namespace talmera
