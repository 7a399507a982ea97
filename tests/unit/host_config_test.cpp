/*
 * Checks how the data paths are formed, from a configuration record or from a user file's own
 * path, and how LoadHostConfig finds and reads QUENDRIX.DAT in the current directory. The path
 * rules are tested on plain values; the loading tests work in temporary directories and read the
 * console back. Cases that end the process or give up root run in a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "model/user_record.h"
#include "platform/dosname.h"
#include "platform/record_file.h"
#include "screen_reader.h"
#include "screens/menu/host_config_screen.h"
#include "temp_dir.h"

namespace talmera {
namespace {

/// A configuration record naming `dataPath`, the rest filled as the host would.
std::vector<uint8_t> ConfigRecord(std::string_view dataPath, std::size_t size = HostConfigSize) {
  // The first byte is the length of the path and the path follows it. The 0xEE filler makes a read
  // past the path visible in the result. A nonzero size must exceed the path's length, because the
  // copy below does not check it.
  std::vector<uint8_t> record(size, 0xEE);
  if (size == 0) return record;
  record[0] = static_cast<uint8_t>(dataPath.size());
  std::copy(dataPath.begin(), dataPath.end(), record.begin() + 1);
  return record;
}

TEST(DeriveDataPathsTest, NamesAreFormedByPlainConcatenation) {
  // 3 + 251 + 1 = 255 characters, the most that the one length byte can state.
  const std::string path255 = "C:\\" + std::string(251, 'D') + "\\";
  // 249 + 1 = 250 characters leave room for five more, so "users.dat" and "users.new" are both cut
  // to "users".
  const std::string path250 = std::string(249, 'D') + "\\";
  struct Case {
    const char* what;
    std::string dataPath;
    std::string usersPath;
    std::string newUsersPath;
  };
  // The \x9A literals are split because the C of "CHER" is a hex digit and would be read as part
  // of the escape.
  const Case cases[] = {
      {"the usual path", "C:\\BBS\\DATA\\", "C:\\BBS\\DATA\\users.dat", "C:\\BBS\\DATA\\users.new"},
      {"empty: the current directory", "", "users.dat", "users.new"},
      {"no final separator", "C:\\BBS\\DATA", "C:\\BBS\\DATAusers.dat", "C:\\BBS\\DATAusers.new"},
      {"code page 437 bytes kept",
       "C:\\B\x9A"
       "CHER\\",
       "C:\\B\x9A"
       "CHER\\users.dat",
       "C:\\B\x9A"
       "CHER\\users.new"},
      {"255 characters: nothing fits behind", path255, path255, path255},
      {"250 characters: cut inside the file name", path250, path250 + "users", path250 + "users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataPaths paths = DeriveDataPaths(ConfigRecord(c.dataPath));
    EXPECT_EQ(paths.dataDir, c.dataPath);
    EXPECT_EQ(paths.usersPath, c.usersPath);
    EXPECT_EQ(paths.newUsersPath, c.newUsersPath);
  }
}

TEST(DataPathsBesideTest, EachUserFileHasNamesOfItsOwn) {
  struct Case {
    const char* file;
    const char* work;
    const char* backup;
    const char* journal;
  };
  // The work file and the journal replace the extension with NEW and JNL. The backup keeps the
  // extension but turns its last character into '!', so "usr" gives "us!" and "X" gives "!";
  // without an extension it is "DA!". Just the last dot counts, and a dot that begins the file
  // name starts no extension.
  const Case cases[] = {
      {"/bbs/DATA/USERS.DAT", "/bbs/DATA/USERS.NEW", "/bbs/DATA/USERS.DA!", "/bbs/DATA/USERS.JNL"},
      {"/bbs/DATA/NODE1.DAT", "/bbs/DATA/NODE1.NEW", "/bbs/DATA/NODE1.DA!", "/bbs/DATA/NODE1.JNL"},
      {"/bbs/DATA/test.usr", "/bbs/DATA/test.NEW", "/bbs/DATA/test.us!", "/bbs/DATA/test.JNL"},
      {"/bbs/USERS", "/bbs/USERS.NEW", "/bbs/USERS.DA!", "/bbs/USERS.JNL"},
      {"/bbs/USERS.", "/bbs/USERS.NEW", "/bbs/USERS.DA!", "/bbs/USERS.JNL"},
      {"/bbs/A.X", "/bbs/A.NEW", "/bbs/A.!", "/bbs/A.JNL"},
      {"/bbs/old.users.dat", "/bbs/old.users.NEW", "/bbs/old.users.da!", "/bbs/old.users.JNL"},
      {"/b.d/.users", "/b.d/.users.NEW", "/b.d/.users.DA!", "/b.d/.users.JNL"},
      {"/USERS.NEW", "/USERS.NEW", "/USERS.NE!", "/USERS.JNL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const DataPaths paths = DataPathsBeside(c.file);
    EXPECT_EQ(paths.usersPath, c.file);
    // The directory keeps its final slash, hence the + 1.
    EXPECT_EQ(paths.dataDir, std::string(c.file).substr(0, std::string(c.file).rfind('/') + 1));
    EXPECT_EQ(paths.newUsersPath, c.work);
    EXPECT_EQ(BackupPath(paths), c.backup);
    EXPECT_EQ(paths.journalPath, c.journal);
  }
}

TEST(DeriveDataPathsTest, ReadsOnlyWhatTheRecordHolds) {
  // A length byte that claims more than a short buffer holds.
  const std::vector<uint8_t> bytes = {200, 'A', ':', '\\'};
  // The length byte says 200 but three bytes follow, so the path is those three.
  EXPECT_EQ(DeriveDataPaths(bytes).dataDir, "A:\\");
  EXPECT_EQ(DeriveDataPaths({}).usersPath, "users.dat");
  // The bytes behind the path are not part of it.
  EXPECT_EQ(DeriveDataPaths(ConfigRecord("X\\")).dataDir, "X\\");
}

class LoadHostConfigTest : public ::testing::Test {
 protected:
  // The drive setting is removed from the environment so that the results do not depend on the
  // shell that starts the tests.
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    ::unsetenv("TALMERA_DRIVE_C");
  }

  /// Runs LoadHostConfig in `where` (relative to the tree).
  void Load(std::string_view where = "") {
    // LoadHostConfig is given no directory, so the current one decides which QUENDRIX.DAT it sees.
    ScopedCurrentDirectory in(dir / where);
    LoadHostConfig(console, paths, fatalError);
  }

  // What a failed open must leave behind: both messages, the colour back at 7, the cursor at the
  // start of the next row and the paths as they were. Each message is 47 characters from column
  // 16, so its last one is in column 62.
  void ExpectOpenErrorScreen() {
    EXPECT_EQ(fatalError, 1);
    EXPECT_EQ(ScreenText(console, 16, 12, 47), "Error occured trying to open QUENDRIX.DAT file.");
    EXPECT_EQ(console.CellAt(16, 12).attr, 12);
    EXPECT_EQ(console.CellAt(62, 12).attr, 12);
    EXPECT_EQ(ScreenText(console, 16, 13, 47), "You MUST run this from your main BBS directory.");
    EXPECT_EQ(console.CellAt(16, 13).attr, 15);
    EXPECT_EQ(ScreenText(console, 1, 12, 15), std::string(15, ' '));
    EXPECT_EQ(console.Attribute(), 7);
    EXPECT_EQ(console.CursorScreenColumn(), 1);
    EXPECT_EQ(console.CursorScreenRow(), 14);
    EXPECT_EQ(paths.usersPath, "untouched");
    EXPECT_EQ(paths.dataDir, "untouched");
    EXPECT_EQ(paths.newUsersPath, "untouched");
  }

  TempDir dir;
  ScriptedKeys keys;
  Console console{keys};
  // The marker text shows whether a failed load has touched a path.
  DataPaths paths{"untouched", "untouched", "untouched", "untouched", "untouched"};
  // Starting at 1 means that a successful load has to clear it.
  uint8_t fatalError = 1;
};

TEST_F(LoadHostConfigTest, DerivesThePaths) {
  dir.WriteFile("QUENDRIX.DAT", ConfigRecord("C:\\BBS\\DATA\\"));
  Load();
  EXPECT_EQ(fatalError, 0);
  EXPECT_EQ(paths.usersPath, "C:\\BBS\\DATA\\users.dat");
  EXPECT_EQ(paths.dataDir, "C:\\BBS\\DATA\\");
  EXPECT_EQ(paths.newUsersPath, "C:\\BBS\\DATA\\users.new");
  EXPECT_EQ(paths.backupPath, "C:\\BBS\\DATA\\USERS.DA!");
  EXPECT_EQ(paths.journalPath, "C:\\BBS\\DATA\\USERS.JNL");
  EXPECT_EQ(ScreenText(console, 1, 12, 80), std::string(80, ' ')) << "nothing is shown";
}

TEST_F(LoadHostConfigTest, FindsTheFileInAnyCaseAndAcceptsLongerOnes) {
  for (const char* name : {"quendrix.dat", "Quendrix.Dat"}) {
    SCOPED_TRACE(name);
    // A directory for each spelling, so that one name cannot be found in place of the other.
    TempDir other;
    const std::vector<uint8_t> longer = ConfigRecord("", HostConfigSize + 100);
    other.WriteFile(name, longer);
    ScopedCurrentDirectory in(other.Path());
    // The previous round left 0 here, which would hide a load that never sets it.
    fatalError = 1;
    LoadHostConfig(console, paths, fatalError);
    EXPECT_EQ(fatalError, 0);
    EXPECT_EQ(paths.usersPath, "users.dat");
    EXPECT_EQ(paths.dataDir, "");
    EXPECT_EQ(other.ReadFile(name), std::string(longer.begin(), longer.end())) << "never written";
  }
}

TEST_F(LoadHostConfigTest, MissingFileShowsTheTwoErrorLines) {
  // The user file being present does not help: without the configuration file the load fails.
  dir.WriteFile("DATA/USERS.DAT", "u");
  Load();
  ExpectOpenErrorScreen();
  EXPECT_EQ(dir.List(), std::vector<std::string>{"DATA"}) << "nothing made on disk";
}

TEST_F(LoadHostConfigTest, FileThatCannotBeOpenedForWritingShowsTheErrorLines) {
  // A directory of that name cannot be opened for writing, also by root.
  dir.MakeDirs("QUENDRIX.DAT");
  Load();
  ExpectOpenErrorScreen();
}

TEST_F(LoadHostConfigTest, ReadOnlyFileCountsAsOneThatCannotBeOpened) {
  dir.WriteFile("QUENDRIX.DAT", ConfigRecord("DATA\\"));
  ::chmod((dir / "QUENDRIX.DAT").c_str(), 0444);
  // For an ordinary user the file mode alone blocks the write, so no child is needed.
  if (::geteuid() != 0) {
    Load();
    ExpectOpenErrorScreen();
    return;
  }
  // Root may write a read-only file: the load runs as an ordinary user in a child.
  ::chmod(dir.Path().c_str(), 0755);
  // The group is given up before the user, since after setuid the process may no longer change it.
  // The parent cannot see the child's variables, so the result travels in the exit code: 0 for the
  // expected screen, 1 for another result, 2 if the user could not be changed.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        Load();
        ::_exit(fatalError == 1 && console.CellAt(16, 12).ch == 'E' ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoadHostConfigTest, ShortFileStopsWith100BeforeAnyScreen) {
  // One byte too few and an empty file must end the same way.
  for (const std::size_t size : {HostConfigSize - 1, std::size_t{0}}) {
    SCOPED_TRACE(size);
    TempDir other;
    other.WriteFile("QUENDRIX.DAT", ConfigRecord("DATA\\", size));
    // EXPECT_EXIT matches its pattern against standard error alone, so the child sends standard
    // output there too. The final _exit(0) is reached just when the load returns, and then fails
    // the test.
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          ScopedCurrentDirectory in(other.Path());
          LoadHostConfig(console, paths, fatalError);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(100), "Runtime error 100 at 0002:0001\\.");
  }
}

TEST_F(LoadHostConfigTest, DosEmulatorLayoutFindsItsDataWithNoSetting) {
  // The emulator's drive C is <tree>/C; the BBS is started in C:\BBS.
  dir.WriteFile("C/BBS/QUENDRIX.DAT", ConfigRecord("C:\\BBS\\DATA\\"));
  dir.WriteFile("C/BBS/DATA/USERS.DAT", std::string(2 * UserRecordSize, 'u'));
  ScopedCurrentDirectory in(dir / "C/BBS");
  LoadHostConfig(console, paths, fatalError);
  ASSERT_EQ(fatalError, 0);
  RecordFile usersFile;
  usersFile.Bind(paths.usersPath);
  ASSERT_TRUE(usersFile.OpenExisting(UserRecordSize));
  EXPECT_EQ(usersFile.HostPath(), dir / "C/BBS/DATA/USERS.DAT");
  RecordFile newUsersFile;
  // The path says "users.new" and no such file exists yet; it is created in upper case, in the
  // directory found for the DOS path.
  newUsersFile.Bind(paths.newUsersPath);
  ASSERT_TRUE(newUsersFile.CreateOrEmpty(UserRecordSize));
  EXPECT_EQ(newUsersFile.HostPath(), dir / "C/BBS/DATA/USERS.NEW");
  usersFile.Close({0, 0});
  newUsersFile.Close({0, 0});
  EXPECT_EQ(FindHostPath(paths.dataDir), dir / "C/BBS/DATA");
}

}  // namespace
}  // namespace talmera
