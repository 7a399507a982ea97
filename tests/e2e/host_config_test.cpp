// Start-up against the host's configuration file in the real program: a missing, short, empty
// or lower-case QUENDRIX.DAT, and a BBS kept in a DOS emulator's drive directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

constexpr std::size_t ConfigSize = 7031;
constexpr std::size_t RecordSize = 1567;

/// A configuration record naming `dataPath`, `size` bytes long.
std::string ConfigRecord(std::string_view dataPath, std::size_t size = ConfigSize) {
  std::string record(size, '\x5A');
  if (size == 0) return record;
  record[0] = static_cast<char>(dataPath.size());
  record.replace(1, dataPath.size(), dataPath);
  return record;
}

/// A sample BBS in `relative` of the tree: QUENDRIX.DAT naming DATA\ and DATA/USERS.DAT.
void MakeSampleBbs(const TempDir& tree, std::string_view relative, int users = 4) {
  tree.MakeDirs(relative);
  ASSERT_TRUE(talmera::MakeSampleBbs(tree / relative, users)) << (tree / relative);
}

/// Every file below a directory with its bytes, to prove that nothing was touched.
std::vector<std::pair<std::string, std::string>> Snapshot(const TempDir& tree,
                                                          const std::string& relative = "") {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : tree.List(relative)) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    ::stat((tree / path).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      const auto below = Snapshot(tree, path);
      files.emplace_back(path + "/", "");
      files.insert(files.end(), below.begin(), below.end());
    } else {
      files.emplace_back(path, tree.ReadFile(path));
    }
  }
  return files;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void ExpectExit(PtySession& s, int code) {
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << "still running\n" << s.ScreenDump();
  EXPECT_TRUE(end->exited) << "signal " << end->signal;
  EXPECT_EQ(end->code, code) << s.ScreenDump();
}

TEST(HostConfigEndToEnd, WithoutTheFileTheProgramAbortsLeavingItsLines) {
  TempDir tree;
  MakeSampleBbs(tree, "bbs");
  ASSERT_EQ(::unlink((tree / "bbs/QUENDRIX.DAT").c_str()), 0);
  const auto before = Snapshot(tree);

  PtySession s(tree / "bbs");
  ExpectExit(s, 0);
  s.Pump(50);
  // The lines stay on the terminal after the end.
  EXPECT_EQ(s.Text(16, 12, 47), "Error occured trying to open QUENDRIX.DAT file.")
      << s.ScreenDump();
  EXPECT_EQ(s.Cell(16, 12).fg, 12);
  EXPECT_EQ(s.Text(16, 13, 47), "You MUST run this from your main BBS directory.");
  EXPECT_EQ(s.Cell(16, 13).fg, 15);
  EXPECT_EQ(s.Text(26, 11, 29), "Program aborted due to error.");
  EXPECT_EQ(s.Cell(26, 11).fg, 12);
  EXPECT_TRUE(s.Cell(26, 11).blink);
  EXPECT_TRUE(s.Cell(54, 11).blink);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 23);
  for (const int row : {1, 10, 14, 22, 23}) EXPECT_EQ(s.Row(row), "") << "row " << row;
  EXPECT_EQ(s.Output().find("Press any key"), std::string::npos) << "no splash screen";
  EXPECT_EQ(Snapshot(tree), before) << "nothing on disk is touched";
}

TEST(HostConfigEndToEnd, ShortOrEmptyFileStopsWith100BeforeAnyScreen) {
  for (const std::size_t size : {ConfigSize - 1, std::size_t{0}}) {
    SCOPED_TRACE(size);
    TempDir tree;
    MakeSampleBbs(tree, "bbs");
    tree.WriteFile("bbs/QUENDRIX.DAT", ConfigRecord("DATA\\", size));
    const auto before = Snapshot(tree);

    PtySession s(tree / "bbs");
    ExpectExit(s, 100);
    EXPECT_NE(s.Output().find("Runtime error 100 at 0002:0001."), std::string::npos) << s.Output();
    EXPECT_EQ(s.Output().find("Press any key"), std::string::npos);
    EXPECT_EQ(s.Output().find("Error occured"), std::string::npos);
    EXPECT_EQ(Snapshot(tree), before);
  }
}

TEST(HostConfigEndToEnd, LowerCaseFileNameIsFound) {
  TempDir tree;
  MakeSampleBbs(tree, "bbs");
  ASSERT_EQ(::rename((tree / "bbs/QUENDRIX.DAT").c_str(), (tree / "bbs/quendrix.dat").c_str()), 0);

  PtySession s(tree / "bbs");
  ASSERT_TRUE(flow::ToMenu(s));
  s.Send("q");
  ExpectExit(s, 0);
}

TEST(HostConfigEndToEnd, DosEmulatorDriveIsFoundWithNoSetting) {
  // Drive C of the emulator is <tree>/C, with upper-case names; the sysop starts in C:\BBS.
  TempDir tree;
  MakeSampleBbs(tree, "C/BBS");
  tree.WriteFile("C/BBS/QUENDRIX.DAT", ConfigRecord("C:\\BBS\\DATA\\"));
  const std::string users = tree.ReadFile("C/BBS/DATA/USERS.DAT");
  ASSERT_EQ(users.size(), 4 * RecordSize);
  const ino_t oldInode = Inode(tree / "C/BBS/DATA/USERS.DAT");

  PtyOptions options;
  options.env = {"TALMERA_DRIVE_C="};  // set but empty: no drive setting
  PtySession s(tree / "C/BBS", options);
  ASSERT_TRUE(flow::ToMenu(s));
  // A write with nothing pending: the pass must find C:\BBS\DATA\users.dat to replace it.
  ASSERT_TRUE(flow::WriteToBackupQuestion(s, 'n', 'W'));
  ASSERT_TRUE(flow::Step(s, "n", "TALMERA MAIN MENU"));

  EXPECT_NE(Inode(tree / "C/BBS/DATA/USERS.DAT"), oldInode) << "the file was rewritten";
  EXPECT_EQ(tree.ReadFile("C/BBS/DATA/USERS.DAT"), users);
  EXPECT_EQ(tree.List("C/BBS/DATA"), std::vector<std::string>{"USERS.DAT"});
  s.Send("q");
  ExpectExit(s, 0);
}

}  // namespace
}  // namespace talmera
