// What the journal records of the files a write touched, and what `log` makes of it: the
// user file's path with its directory resolved, so that one file has one name however it was
// reached, its directory's identity, by which `undo` also finds it, and the records a
// restore of a backup of another length removed or added.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using Json = nlohmann::json;

constexpr std::size_t RecordBytes = 1567;

class JournalPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5)); }
  Json Entry(int id) const {
    const CliResult r = RunCli(dir.Path(), {"log", "show", std::to_string(id), "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
  }

  TempDir dir;
};

TEST_F(JournalPathsTest, TheUserFileIsRecordedResolvedAndUndoFindsItByItsDirectoryToo) {
  // Reached through a link to the BBS and a ".." on the way.
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(dir.Path().c_str(), link.c_str()), 0);
  const CliResult apply = RunCli(dir.Path(), {"apply", "--users", link + "/DATA/../DATA/USERS.DAT",
                                              "--hotkeys", "on", "--no-backup"});
  ASSERT_EQ(apply.code, 0) << apply.err;
  const Json entry = Entry(1);
  EXPECT_EQ(entry["users_file"], dir / "DATA/USERS.DAT");
  struct stat data {};
  ASSERT_EQ(::stat((dir / "DATA").c_str(), &data), 0);
  EXPECT_EQ(entry["users_directory"]["inode"], data.st_ino);
  EXPECT_EQ(entry["users_directory"]["device"], data.st_dev);

  // An entry whose path was spelt otherwise (a drive setting since changed) but whose
  // directory and name are this file's is this file's; another name is not.
  const std::string journal = dir.ReadFile("DATA/USERS.JNL");
  for (const auto& [name, undone] : {std::pair{"users.dat", true}, {"NODE1.DAT", false}}) {
    std::string moved = journal;
    const std::string real = "\"" + dir / "DATA/USERS.DAT" + "\"";
    moved.replace(moved.find(real), real.size(), std::string("\"/elsewhere/DATA/") + name + "\"");
    dir.WriteFile("DATA/USERS.JNL", moved);
    const CliResult undo = RunCli(dir.Path(), {"undo", "1", "--yes", "--dry-run"});
    EXPECT_EQ(undo.code, undone ? 0 : 65) << name << ": " << undo.err;
  }
}

TEST_F(JournalPathsTest, ARestoreOfAShorterBackupShowsTheRecordsItRemoved) {
  const std::string users = dir.ReadFile("DATA/USERS.DAT");
  dir.WriteFile("DATA/USERS.DA!", users.substr(0, 2 * RecordBytes));
  const CliResult restore = RunCli(dir.Path(), {"restore", "--yes", "--force"});
  ASSERT_EQ(restore.code, 0) << restore.err;
  const CliResult table = RunCli(dir.Path(), {"log"});
  EXPECT_NE(table.out.find(", 3 removed"), std::string::npos) << table.out;
  const CliResult list = RunCli(dir.Path(), {"log", "--format", "json"});
  EXPECT_EQ(Json::parse(list.out)[0]["records_removed"], 3);
  EXPECT_EQ(Json::parse(list.out)[0]["records_added"], 0);
  const CliResult shown = RunCli(dir.Path(), {"log", "show", "1"});
  EXPECT_NE(shown.out.find("Records removed:    3\n"), std::string::npos) << shown.out;
  EXPECT_EQ(Entry(1)["records_removed"], 3);

  // And back: the restore's undo gives the three records back.
  const CliResult undo = RunCli(dir.Path(), {"undo", "1", "--yes", "--force"});
  ASSERT_EQ(undo.code, 0) << undo.err;
  EXPECT_EQ(Json::parse(RunCli(dir.Path(), {"log", "--format", "json"}).out)[0]["records_added"],
            3);
}

}  // namespace
}  // namespace talmera
