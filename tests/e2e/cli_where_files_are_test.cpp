// Where the command line finds the files, and how it says where it looked: a relative drive
// setting counts from the BBS's directory and is resolved, so the journal records a path
// without "..", and a file that is not found is named by the host path that was looked for
// and the setting that led there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

/// A QUENDRIX.DAT record naming `dataPath`.
std::string ConfigRecord(std::string_view dataPath) {
  std::string record(7031, '\x5A');
  record[0] = static_cast<char>(dataPath.size());
  record.replace(1, dataPath.size(), dataPath);
  return record;
}

CliOptions WithEnv(std::vector<std::string> env) {
  CliOptions options;
  options.env = std::move(env);
  return options;
}

/// A BBS whose data path is on drive C: QUENDRIX.DAT in dosc/c/BBS naming C:\BBS\DATA\, the
/// user file in other/BBS/DATA, reached only through TALMERA_DRIVE_C.
class WhereFilesAreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDirs("dosc/c/BBS");
    tree.MakeDirs("other/BBS");
    ASSERT_TRUE(MakeSampleBbs(tree / "other/BBS", 3));
    tree.WriteFile("dosc/c/BBS/QUENDRIX.DAT", ConfigRecord("C:\\BBS\\DATA\\"));
  }
  std::string Bbs() const { return tree / "dosc/c/BBS"; }
  TempDir tree;
};

TEST_F(WhereFilesAreTest, ARelativeDriveCountsFromTheBbsDirectoryAndIsRecordedResolved) {
  const std::string users = tree / "other/BBS/DATA/USERS.DAT";
  // Started in the BBS's directory, and from elsewhere with --bbs: the same directory.
  const CliResult inside =
      RunCli(Bbs(), {"apply", "--ar", "give:Z"}, WithEnv({"TALMERA_DRIVE_C=../../../other"}));
  ASSERT_EQ(inside.code, 0) << inside.err;
  EXPECT_NE(inside.out.find("User file:                 " + users + "\n"), std::string::npos)
      << inside.out;
  const CliResult elsewhere =
      RunCli("/", {"status", "--bbs", Bbs()}, WithEnv({"TALMERA_DRIVE_C=../../../other"}));
  ASSERT_EQ(elsewhere.code, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.out.find("User file:                 " + users + "\n"), std::string::npos)
      << elsewhere.out;

  // The journal holds the resolved path, so the same drive given absolutely undoes it.
  const CliResult shown =
      RunCli(Bbs(), {"log", "show", "1"}, WithEnv({"TALMERA_DRIVE_C=../../../other"}));
  EXPECT_NE(shown.out.find("User file:"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("/.."), std::string::npos) << shown.out;
  const CliResult undone = RunCli("/", {"undo", "1", "--yes", "--bbs", Bbs()},
                                  WithEnv({"TALMERA_DRIVE_C=" + tree / "other"}));
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_NE(undone.out.find("USERS.DAT replaced."), std::string::npos) << undone.out;
}

TEST_F(WhereFilesAreTest, AFileNotFoundIsNamedWhereItWasLookedFor) {
  TempDir plain;
  ASSERT_TRUE(MakeSampleBbs(plain.Path(), 3));
  struct Case {
    std::string name;
    std::string dir;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string line;  // the whole error line
  };
  const Case cases[] = {
      {"a drive setting that is no directory",
       Bbs(),
       {"list"},
       {"TALMERA_DRIVE_C=/nonexistent"},
       "talmera: C:\\\\BBS\\\\DATA\\\\users.dat (TALMERA_DRIVE_C=/nonexistent is no directory): No "
       "such file or directory\n"},
      {"a relative one",
       "/",
       {"status", "--bbs", Bbs()},
       {"TALMERA_DRIVE_C=../elsewhere"},
       "talmera: C:\\\\BBS\\\\DATA\\\\users.dat (TALMERA_DRIVE_C=../elsewhere is no directory in " +
           Bbs() + "): No such file or directory\n"},
      {"a drive found by no search",
       Bbs(),
       {"summary"},
       {},
       "talmera: C:\\\\BBS\\\\DATA\\\\users.dat (no directory from " + Bbs() +
           " upwards holds BBS\\\\DATA; TALMERA_DRIVE_C can name drive C:'s directory): No such "
           "file or directory\n"},
      {"a drive whose directory has no user file",
       Bbs(),
       {"list"},
       {"TALMERA_DRIVE_C=" + tree / "dosc/c"},
       "talmera: " + tree / "dosc/c/BBS/DATA/USERS.DAT" +
           " (drive C: is TALMERA_DRIVE_C=" + tree / "dosc/c" + "; no directory DATA in " +
           tree / "dosc/c/BBS" + "): No such file or directory\n"},
      {"a missing data directory",
       plain.Path(),
       {"list"},
       {},
       "talmera: " + plain / "DATA/USERS.DAT" + " (no directory DATA in " + plain.Path() +
           "): No such file or directory\n"},
      {"diff of a file as it was typed",
       plain.Path(),
       {"diff", "DATA/USERS.DAT", "nonexist.dat"},
       {},
       "talmera: " + plain / "nonexist.dat" + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "a missing data directory") fs::rename(plain / "DATA", plain / "MOVED");
    const CliResult r = RunCli(c.dir, c.args, WithEnv(c.env));
    EXPECT_EQ(r.code, 66);
    EXPECT_EQ(r.err, c.line);
    if (c.name == "a missing data directory") fs::rename(plain / "MOVED", plain / "DATA");
  }
}

}  // namespace
}  // namespace talmera
