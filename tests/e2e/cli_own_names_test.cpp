// Each user file named with --users has a work file and a backup of its own: two user files of
// one directory never share one, a restore gives back the file's own backup, and a user file
// whose names would not be its own alone is refused before anything is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

class CliOwnNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 20));
    users = dir.ReadFile("DATA/USERS.DAT");
    // Two node files beside USERS.DAT, each of other records.
    node1 = users.substr(0, 7 * clitest::RecordBytes);
    node2 = users.substr(7 * clitest::RecordBytes, 9 * clitest::RecordBytes);
    dir.WriteFile("DATA/NODE1.DAT", node1);
    dir.WriteFile("DATA/NODE2.DAT", node2);
  }
  CliResult Run(const std::vector<std::string>& args) const { return RunCli(dir / "DATA", args); }

  TempDir dir;
  std::string users, node1, node2;
};

TEST_F(CliOwnNamesTest, EachUserFileHasItsOwnBackupAndRestoreGivesItBack) {
  ASSERT_EQ(Run({"apply", "--users", "NODE1.DAT", "--hotkeys", "on"}).code, 0);
  const CliResult second = Run({"apply", "--users", "NODE2.DAT", "--hotkeys", "on"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.out.find("identical to NODE2.DAT before the write"), std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("NODE2.DAT replaced."), std::string::npos) << second.out;
  EXPECT_TRUE(dir.ReadFile("DATA/NODE1.DA!") == node1);
  EXPECT_TRUE(dir.ReadFile("DATA/NODE2.DA!") == node2);
  EXPECT_EQ(dir.List("DATA"),
            (std::vector<std::string>{"NODE1.DA!", "NODE1.DAT", "NODE1.JNL", "NODE2.DA!",
                                      "NODE2.DAT", "NODE2.JNL", "USERS.DAT"}));

  const CliResult restored = Run({"restore", "--users", "NODE1.DAT", "--yes"});
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_TRUE(dir.ReadFile("DATA/NODE1.DAT") == node1) << "NODE1.DAT got another file's records";
  EXPECT_FALSE(dir.ReadFile("DATA/NODE2.DAT") == node2) << "NODE2.DAT was touched";
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == users);
  EXPECT_EQ(restored.out.find("NODE1.DAT restored from"), 0u) << restored.out;
}

TEST_F(CliOwnNamesTest, NamesThatAreNotTheFilesOwnAreRefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* besides;  // a file made first (of whole records), or nullptr
    std::string message;
  };
  const std::string data = dir / "DATA/";
  const std::vector<Case> cases = {
      {"a second extension of one name",
       {"apply", "--users", "NODE1.DAT", "--hotkeys", "on"},
       "NODE1.USR",
       data + "NODE1.DAT: its work file NODE1.NEW would also be the work file of NODE1.USR beside "
              "it; rename one of them"},
      {"a name without an extension beside USERS.DAT",
       {"restore", "--users", "USERS", "--yes"},
       "USERS",
       data + "USERS: its work file USERS.NEW would also be the work file of USERS.DAT beside "
              "it; rename one of them"},
      {"the work file itself",
       {"apply", "--users", "USERS.NEW", "--hotkeys", "on"},
       "USERS.NEW",
       data + "USERS.NEW: its work file would be USERS.NEW, the file itself; a user file may not "
              "be named like a work file, backup or journal"},
      {"a backup itself",
       {"restore", "--users", "NODE1.DA!", "--yes"},
       "NODE1.DA!",
       data + "NODE1.DA!: its backup would be NODE1.DA!, the file itself; a user file may not be "
              "named like a work file, backup or journal"},
      {"a segment of another user file's journal",
       {"apply", "--users", "NODE2.JNL.7", "--hotkeys", "on"},
       "NODE2.DAT",
       data + "NODE2.JNL.7: its name is that of a segment of the journal of NODE2.DAT beside it; "
              "rename it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.besides != nullptr) dir.WriteFile(std::string("DATA/") + c.besides, node1);
    const auto before = clitest::DirectoryState(dir.Path());
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.err, "talmera: " + c.message + "\n");
    EXPECT_EQ(clitest::DirectoryState(dir.Path()), before);
    if (c.besides != nullptr) std::filesystem::remove(data + c.besides);
  }
  // Reading is no write: the same names are listed.
  dir.WriteFile("DATA/NODE1.USR", node1);
  EXPECT_EQ(Run({"summary", "--users", "NODE1.DAT"}).code, 0);
}

TEST_F(CliOwnNamesTest, AUserFileMayHaveAHostPathOfAnyLength) {
  std::string deep = "DATA";
  while (deep.size() < 200) deep += "/a-directory-of-a-long-name";
  dir.WriteFile(deep + "/NODE1.DAT", node1);
  const std::string file = dir / (deep + "/NODE1.DAT");
  const CliResult r = RunCli("/", {"apply", "--users", file, "--hotkeys", "on"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile(deep + "/NODE1.DA!") == node1);
  EXPECT_EQ(dir.List(deep), (std::vector<std::string>{"NODE1.DA!", "NODE1.DAT", "NODE1.JNL"}));
}

// Two writers on two user files of one directory, side by side on one CPU: each file ends as
// its own change of its own records, never the other's, and nothing is left behind.
TEST_F(CliOwnNamesTest, TwoUserFilesWrittenTogetherNeverSwapOrMix) {
  if (std::system("command -v taskset >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
  const CliOptions oneCpu{{}, "", TALMERA_BIN, {"/usr/bin/env", "taskset", "-c", "0"}};
  const auto expected = [&](const std::string& file, const char* flag) {
    // Every record but the sysop's (1) gets the flag; apply once on a copy to learn the bytes.
    TempDir scratch;
    scratch.WriteFile("X.DAT", file);
    RunCli(scratch.Path(),
           {"apply", "--users", "X.DAT", "--ar", std::string("give:") + flag, "--no-backup"});
    return scratch.ReadFile("X.DAT");
  };
  const std::string node1After = expected(node1, "A");
  const std::string node2After = expected(node2, "B");
  ASSERT_FALSE(node1After == node1);
  bool backedUp1 = false;
  bool backedUp2 = false;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    dir.WriteFile("DATA/NODE1.DAT", node1);
    dir.WriteFile("DATA/NODE2.DAT", node2);
    CliRun first(dir / "DATA", {"apply", "--users", "NODE1.DAT", "--ar", "give:A"}, oneCpu);
    CliRun second(dir / "DATA", {"apply", "--users", "NODE2.DAT", "--ar", "give:B"}, oneCpu);
    const CliResult a = first.Wait();
    const CliResult b = second.Wait();
    // A pass may find the directory busy (75) and change nothing; a write is always whole.
    for (const auto& [r, file, before, after] :
         {std::tuple{a, "DATA/NODE1.DAT", &node1, &node1After},
          std::tuple{b, "DATA/NODE2.DAT", &node2, &node2After}}) {
      const std::string now = dir.ReadFile(file);
      if (r.code == 0) {
        EXPECT_TRUE(now == *after) << file << " is not its own change";
      } else {
        EXPECT_EQ(r.code, 75) << r.err;
        EXPECT_TRUE(now == *before) << file << " changed without a success";
      }
    }
    // A write that cannot go ahead makes no backup; an earlier round's stays.
    backedUp1 |= a.code == 0;
    backedUp2 |= b.code == 0;
    std::vector<std::string> files;
    if (backedUp1) files.emplace_back("NODE1.DA!");
    files.emplace_back("NODE1.DAT");
    if (backedUp1) files.emplace_back("NODE1.JNL");  // the first write that changed it
    if (backedUp2) files.emplace_back("NODE2.DA!");
    files.emplace_back("NODE2.DAT");
    if (backedUp2) files.emplace_back("NODE2.JNL");
    files.emplace_back("USERS.DAT");
    EXPECT_EQ(dir.List("DATA"), files);
  }
}

}  // namespace
}  // namespace talmera
