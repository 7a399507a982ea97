#include "platform/dosname.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "temp_dir.h"

namespace talmera {
namespace {

/// The real file system, seen from a chosen current directory and with chosen drive settings.
class TestHost : public HostView {
 public:
  std::optional<std::string> cwd;
  std::map<char, std::string> drives;

  std::optional<std::string> CurrentDirectory() const override { return cwd; }
  std::optional<std::string> DriveSetting(char drive) const override {
    const auto found = drives.find(drive);
    if (found == drives.end()) return std::nullopt;
    return found->second;
  }
  Kind KindOf(const std::string& hostPath) const override { return RealHost().KindOf(hostPath); }
  std::optional<std::string> ResolvedDirectory(const std::string& hostPath) const override {
    return RealHost().ResolvedDirectory(hostPath);
  }
  std::vector<std::string> ListDirectory(const std::string& hostPath) const override {
    return RealHost().ListDirectory(hostPath);
  }
};

/// "%T" in a case stands for the temporary tree's path.
std::string Expand(std::string text, const std::string& root) {
  // The search restarts at the front after each replacement, so root must not itself contain "%T"
  // or the loop would not end.
  for (std::size_t at; (at = text.find("%T")) != std::string::npos;) text.replace(at, 2, root);
  return text;
}

class DosNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree.Path().empty());
    // A DOS emulator's drive C: upper-case names, as DOS stores them.
    tree.WriteFile("C/BBS/QUENDRIX.DAT", "q");
    tree.WriteFile("C/BBS/DATA/USERS.DAT", "u");
    tree.WriteFile("C/GAMES/README.TXT", "r");
    // A Linux-made BBS with mixed case.
    tree.WriteFile("work/Data/Users.Dat", "u");
    tree.WriteFile("work/notes.txt", "n");
    tree.WriteFile("work/" + std::string(70, 'A'), "long");
    // Two names that differ only in case.
    tree.WriteFile("twins/USERS.DAT", "upper");
    // In byte order 'U' (0x55) comes before 'u' (0x75), so USERS.DAT is the first of the two when
    // neither name matches exactly.
    tree.WriteFile("twins/users.dat", "lower");
    // Another drive, set by variable; and a code page 437 name (0x9A is the capital U umlaut).
    tree.WriteFile("drive-d/GAMES/FILE.TXT", "f");
    tree.WriteFile("work/M\xC3\x9CLL/X.DAT", "x");
    // A file where a directory is looked for.
    tree.WriteFile("work/data", "not a directory");
  }

  TempDir tree;
  TestHost host;
};

// One name looked up from one starting directory, with the two results expected. The paths are
// relative because the tree's own path is known only at run time.
struct NameCase {
  const char* what;
  const char* cwd;     // relative to the tree
  const char* driveC;  // TALMERA_DRIVE_C, relative to the tree; nullptr: not set
  // A std::string rather than a char pointer, because one case holds a NUL inside the name and its
  // full 11 characters must reach the functions.
  std::string dosName;
  const char* found;    // FindHostPath, relative to the tree; "" when nothing
  const char* created;  // HostPathForCreate, relative to the tree; "" when nothing
};

TEST_F(DosNameTest, RealisesNamesAsTheBbsExpects) {
  // Empty components pad the names to 79 and 80 characters.
  const std::string name79 = ".\\" + std::string(7, '\\') + std::string(70, 'a');
  const std::string name80 = ".\\" + std::string(8, '\\') + std::string(70, 'a');
  // Named rather than temporary, because the table keeps its c_str() pointers until the loop is
  // done.
  const std::string longFile = "work/" + std::string(70, 'A');
  const NameCase cases[] = {
      {"relative, mixed case on disk", "work", nullptr, "DATA\\Users.DAT", "work/Data/Users.Dat",
       "work/Data/Users.Dat"},
      {"relative with forward slashes", "work", nullptr, "DATA/USERS.DAT", "work/Data/Users.Dat",
       "work/Data/Users.Dat"},
      {"new file in capitals", "work", nullptr, "data\\users.new", "", "work/Data/USERS.NEW"},
      {"backup name in capitals", "work", nullptr, "Data\\Users.Da!", "", "work/Data/USERS.DA!"},
      {"host absolute path", "work", nullptr, "%T/C/bbs/data/users.dat", "C/BBS/DATA/USERS.DAT",
       "C/BBS/DATA/USERS.DAT"},
      {"drive by ancestor", "C/BBS", nullptr, "C:\\BBS\\DATA\\users.dat", "C/BBS/DATA/USERS.DAT",
       "C/BBS/DATA/USERS.DAT"},
      {"drive by ancestor, new file", "C/BBS", nullptr, "C:\\BBS\\DATA\\users.new", "",
       "C/BBS/DATA/USERS.NEW"},
      {"drive by ancestor from the drive's root", "C", nullptr, "c:\\bbs\\data\\USERS.DAT",
       "C/BBS/DATA/USERS.DAT", "C/BBS/DATA/USERS.DAT"},
      {"drive by ancestor, deeper start", "C/BBS/DATA", nullptr, "C:\\GAMES\\README.TXT",
       "C/GAMES/README.TXT", "C/GAMES/README.TXT"},
      {"drive by variable", "work", "drive-d", "C:\\GAMES\\FILE.TXT", "drive-d/GAMES/FILE.TXT",
       "drive-d/GAMES/FILE.TXT"},
      {"a set drive is not searched past", "C/BBS", "drive-d", "C:\\BBS\\DATA\\USERS.DAT", "", ""},
      {"drive set to a missing directory", "C/BBS", "nowhere", "C:\\BBS\\DATA\\USERS.DAT", "", ""},
      {"drive with no ancestor holding the directory", "work", nullptr, "C:\\BBS\\DATA\\USERS.DAT",
       "", ""},
      {"missing directory", "C/BBS", nullptr, "C:\\BBS\\NODATA\\USERS.DAT", "", ""},
      {"missing file", "C/BBS", nullptr, "C:\\BBS\\DATA\\NONE.DAT", "", "C/BBS/DATA/NONE.DAT"},
      {"root of the current drive", "C/BBS", nullptr, "\\BBS\\DATA\\USERS.DAT",
       "C/BBS/DATA/USERS.DAT", "C/BBS/DATA/USERS.DAT"},
      {"empty and dot components", "C/BBS", nullptr, "C:\\\\BBS\\.\\\\DATA\\\\USERS.DAT",
       "C/BBS/DATA/USERS.DAT", "C/BBS/DATA/USERS.DAT"},
      {"dot-dot inside the drive", "C/BBS", nullptr, "C:\\GAMES\\..\\BBS\\DATA\\USERS.DAT",
       "C/BBS/DATA/USERS.DAT", "C/BBS/DATA/USERS.DAT"},
      {"dot-dot above the drive's root", "C/BBS", nullptr, "C:\\..\\C\\BBS\\DATA\\USERS.DAT", "",
       ""},
      {"dot-dot out of the current directory", "work/Data", nullptr, "..\\NOTES.TXT",
       "work/notes.txt", "work/notes.txt"},
      {"a directory name", "C/BBS", nullptr, "C:\\BBS\\DATA\\", "C/BBS/DATA", ""},
      {"the drive itself", "C/BBS", "drive-d", "C:\\", "drive-d", ""},
      {"a file is no directory", "work", nullptr, "notes.txt\\x", "", ""},
      {"a file named like the directory is passed over", "work", nullptr, "data\\users.dat",
       "work/Data/Users.Dat", "work/Data/Users.Dat"},
      {"the exact name wins over other cases", "twins", nullptr, "users.dat", "twins/users.dat",
       "twins/users.dat"},
      {"otherwise the first in byte order", "twins", nullptr, "Users.Dat", "twins/USERS.DAT",
       "twins/USERS.DAT"},
      {"code page 437 becomes UTF-8", "work", nullptr,
       "M\x9A"
       "ll\\x.dat",
       "work/M\xC3\x9CLL/X.DAT", "work/M\xC3\x9CLL/X.DAT"},
      {"non-ASCII letters keep their case", "work", nullptr, "m\x81ll\\x.dat", "", ""},
      {"79 characters reach the file", "work", nullptr, name79, longFile.c_str(), longFile.c_str()},
      {"80 characters are not cut", "work", nullptr, name80, "", ""},
      {"control characters are no name", "work", nullptr, std::string("notes\x01.txt"), "", ""},
      {"a NUL does not cut the name", "work", nullptr, std::string("notes.txt\0x", 11), "", ""},
      {"the empty name", "work", nullptr, "", "", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The host is shared by all cases, so the directory is set and the drives are cleared each
    // time; a drive left from an earlier case would turn off the ancestor search in a later one.
    host.cwd = tree / c.cwd;
    host.drives.clear();
    if (c.driveC != nullptr) host.drives['C'] = tree / c.driveC;
    const std::string name = Expand(c.dosName, tree.Path());
    const auto expect = [&](const char* relative) -> std::optional<std::string> {
      // An empty column stands for no result at all, not for the root of the tree.
      if (*relative == '\0') return std::nullopt;
      return tree / relative;
    };
    EXPECT_EQ(FindHostPath(name, host), expect(c.found));
    EXPECT_EQ(HostPathForCreate(name, host), expect(c.created));
  }
}

TEST_F(DosNameTest, LengthIsCountedOnTheDosName) {
  // 79 characters is the longest DOS name accepted and 80 is refused whole rather than shortened.
  EXPECT_TRUE(IsRealisableDosName(std::string(79, 'A')));
  EXPECT_FALSE(IsRealisableDosName(std::string(80, 'A')));
  // Two UTF-8 bytes on the host, one character for DOS.
  EXPECT_TRUE(IsRealisableDosName(std::string(79, '\x9A')));
  // A host path is no DOS name: only the system limits it.
  EXPECT_TRUE(IsRealisableDosName("/" + std::string(300, 'A')));
  // Freedom from the length limit does not lift the ban on control characters: the newline alone
  // refuses this host path.
  EXPECT_FALSE(IsRealisableDosName("/" + std::string(300, 'A') + "\n"));
}

TEST_F(DosNameTest, DriveSettingMayBeRelativeToTheCurrentDirectory) {
  host.cwd = tree.Path();
  // The setting is joined to the current directory, and its trailing slash must not show up as a
  // double slash in the result.
  host.drives['C'] = "C/";
  EXPECT_EQ(FindHostPath("C:\\BBS\\DATA\\USERS.DAT", host), tree / "C/BBS/DATA/USERS.DAT");
}

TEST_F(DosNameTest, ADrivesDirectoryIsResolvedSoThatNoPathHoldsDotDot) {
  // From the BBS's directory, as a sysop sets it; and through a link to the drive.
  host.cwd = tree / "C/BBS";
  host.drives['D'] = "../../drive-d";
  EXPECT_EQ(FindHostPath("D:\\GAMES\\FILE.TXT", host), tree / "drive-d/GAMES/FILE.TXT");
  EXPECT_EQ(HostPathForCreate("D:\\GAMES\\NEW.TXT", host), tree / "drive-d/GAMES/NEW.TXT");
  std::filesystem::create_directory_symlink(tree / "drive-d", tree / "link-d");
  host.drives['D'] = tree / "link-d/../link-d/";
  EXPECT_EQ(FindHostPath("D:\\GAMES\\FILE.TXT", host), tree / "drive-d/GAMES/FILE.TXT");
  // ".." still never leaves the drive.
  EXPECT_EQ(FindHostPath("D:\\..\\C\\BBS\\QUENDRIX.DAT", host), std::nullopt);
  host.drives['D'] = "work/notes.txt";  // a file is no drive
  host.cwd = tree.Path();
  EXPECT_EQ(FindHostPath("D:\\GAMES\\FILE.TXT", host), std::nullopt);
}

TEST_F(DosNameTest, AHostPathsBytesAreTheHostsNotTheCodePages) {
  host.cwd = tree.Path();
  // The UTF-8 of a name on the disk, given as a host path (--users, diff's files).
  EXPECT_EQ(FindHostPath(tree / "work/M\xC3\x9CLL/X.DAT", host), tree / "work/M\xC3\x9CLL/X.DAT");
  EXPECT_EQ(FindHostPath(tree / "work/m\xC3\x9Cll/x.dat", host), tree / "work/M\xC3\x9CLL/X.DAT");
  // The same name in a DOS name is code page 437: 0x9A is the capital U umlaut.
  EXPECT_EQ(FindHostPath("work\\M\x9aLL\\X.DAT", host), tree / "work/M\xC3\x9CLL/X.DAT");
}

TEST_F(DosNameTest, WhereANameThatDenotesNoFileWasLookedFor) {
  host.cwd = tree / "C/BBS";
  host.drives['D'] = "../../drive-d";
  host.drives['E'] = "../nowhere";
  struct Case {
    std::string name;
    std::string text;  // %T: the tree
  };
  const Case cases[] = {
      // The directories that exist as the disk names them, the rest as given, the file in
      // capitals as it would be made.
      {"data\\users.dat", "%T/C/BBS/DATA/USERS.DAT"},
      {"MISSING\\Sub\\users.dat",
       "%T/C/BBS/MISSING/Sub/USERS.DAT (no directory MISSING in %T/C/BBS)"},
      {"DATA\\Sub\\users.dat", "%T/C/BBS/DATA/Sub/USERS.DAT (no directory Sub in %T/C/BBS/DATA)"},
      // A host path as the user gave it.
      {"%T/work/Data/nonexist.dat", "%T/work/Data/nonexist.dat"},
      {"%T/work/none/x.dat", "%T/work/none/x.dat"},
      // A drive: the setting that gave its directory, or the search that found none.
      {"D:\\GAMES\\NONE.TXT",
       "%T/drive-d/GAMES/NONE.TXT (drive D: is TALMERA_DRIVE_D=../../drive-d)"},
      {"D:\\NONE\\X.TXT",
       "%T/drive-d/NONE/X.TXT (drive D: is TALMERA_DRIVE_D=../../drive-d; no directory NONE in "
       "%T/drive-d)"},
      {"D:\\..\\X.TXT",
       "%T/drive-d/../X.TXT (drive D: is TALMERA_DRIVE_D=../../drive-d; .. "
       "leads above the drive's directory)"},
      {"E:\\USERS.DAT", "E:\\USERS.DAT (TALMERA_DRIVE_E=../nowhere is no directory in %T/C/BBS)"},
      {"F:\\BBS\\NONE\\USERS.DAT",
       "F:\\BBS\\NONE\\USERS.DAT (no directory from %T/C/BBS upwards holds BBS\\NONE; "
       "TALMERA_DRIVE_F can name drive F:'s directory)"},
      {"\\NONE\\USERS.DAT", "\\NONE\\USERS.DAT (no directory from %T/C/BBS upwards holds NONE)"},
      // No file at all: the name itself.
      {"bad\x1bname", "bad\x1bname"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookedForText(Expand(c.name, tree.Path()), host), Expand(c.text, tree.Path()))
        << c.name;
  }
}

TEST_F(DosNameTest, NothingWithoutACurrentDirectory) {
  // With no current directory, neither a relative name nor the ancestor search for an unset drive
  // has a place to start.
  host.cwd.reset();
  EXPECT_EQ(FindHostPath("notes.txt", host), std::nullopt);
  EXPECT_EQ(FindHostPath("C:\\BBS\\QUENDRIX.DAT", host), std::nullopt);
  // An absolute drive setting needs no starting point, so the same name is now found.
  host.drives['C'] = tree / "C";
  EXPECT_EQ(FindHostPath("C:\\BBS\\QUENDRIX.DAT", host), tree / "C/BBS/QUENDRIX.DAT");
}

// The variable is removed first because one inherited from the caller's environment would take the
// place of the ancestor search, and again at the end so that later tests in this process do not
// see it.
TEST_F(DosNameTest, RealHostUsesTheProcessDirectoryAndEnvironment) {
  ScopedCurrentDirectory in(tree / "C/BBS");
  ::unsetenv("TALMERA_DRIVE_C");
  EXPECT_EQ(FindHostPath("quendrix.dat"), tree / "C/BBS/QUENDRIX.DAT");
  EXPECT_EQ(FindHostPath("C:\\BBS\\DATA\\users.dat"), tree / "C/BBS/DATA/USERS.DAT");
  ::setenv("TALMERA_DRIVE_C", (tree / "drive-d").c_str(), 1);
  // The current directory is still C/BBS, whose ancestors hold no GAMES\FILE.TXT, so this path can
  // come only from the variable.
  EXPECT_EQ(FindHostPath("C:\\GAMES\\FILE.TXT"), tree / "drive-d/GAMES/FILE.TXT");
  EXPECT_EQ(HostPathForCreate("c:\\games\\new.txt"), tree / "drive-d/GAMES/NEW.TXT");
  ::unsetenv("TALMERA_DRIVE_C");
}

}  // namespace
}  // namespace talmera
