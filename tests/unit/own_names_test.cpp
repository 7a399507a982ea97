// A user file's work file, backup and journal are its alone: refused when one is the file
// itself or when another possible user file beside it derives the same name.
#include "engine/own_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace talmera {
namespace {

// Two whole records, 3134 bytes, which lets a neighbour pass for a user file. The two bytes "ix"
// do not, while the empty USERS below does.
const std::string Records(2 * 1567, 'r');

// One directory's worth of files: the loop writes userFile itself, so beside lists just its
// neighbours.
struct ClashCase {
  const char* what;
  const char* userFile;
  std::vector<std::pair<const char*, std::string>> beside;  // name and content
  const char* expected;                                     // NameClashText, or "" for none
};

// A derived name keeps the stem's case and takes a new extension in capitals, and names are
// compared without regard to case: node1.jnl gives node1.JNL and so clashes with itself. Where
// several derived names clash, the work file is the one reported: A.DAT and A.DAX share a backup
// name too, yet the text speaks of A.NEW.
TEST(OwnNamesTest, NamesThatAreNotTheFilesOwnAloneAreFound) {
  const std::vector<ClashCase> cases = {
      {"alone", "NODE1.DAT", {}, ""},
      {"two nodes", "NODE1.DAT", {{"NODE2.DAT", Records}, {"NODE2.DA!", Records}}, ""},
      {"a backup and a work file beside are no user files",
       "USERS.DAT",
       {{"USERS.DA!", Records}, {"USERS.NEW", Records}, {"USERS.JNL", Records}},
       ""},
      {"a file that holds no whole records is no user file",
       "USERS.DAT",
       {{"USERS.IDX", "ix"}},
       ""},
      {"the work file named",
       "USERS.NEW",
       {},
       "its work file would be USERS.NEW, the file itself; a user file may not be named like a "
       "work file, backup or journal"},
      {"the backup named",
       "NODE1.DA!",
       {},
       "its backup would be NODE1.DA!, the file itself; a user file may not be named like a work "
       "file, backup or journal"},
      {"the journal named",
       "node1.jnl",
       {},
       "its journal would be node1.JNL, the file itself; a user file may not be named like a work "
       "file, backup or journal"},
      {"one stem, two extensions",
       "A.DAT",
       {{"A.USR", Records}},
       "its work file A.NEW would also be the work file of A.USR beside it; rename one of them"},
      {"no extension beside USERS.DAT",
       "USERS.DAT",
       {{"USERS", ""}},
       "its work file USERS.NEW would also be the work file of USERS beside it; rename one of "
       "them"},
      {"names that differ in case alone",
       "a.dat",
       {{"A.DAT", Records}},
       "its work file a.NEW would also be the work file of A.DAT beside it; rename one of them"},
      {"one backup for two extensions",
       "A.DAT",
       {{"A.DAX", Records}},
       "its work file A.NEW would also be the work file of A.DAX beside it; rename one of them"},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, since a neighbour left from an earlier one could clash with
    // the next.
    TempDir dir;
    dir.WriteFile(c.userFile, Records);
    for (const auto& [name, content] : c.beside) dir.WriteFile(name, content);
    const auto clash = FindNameClash(DataPathsBeside(dir / c.userFile));
    // No clash becomes an empty text, so an unexpected clash shows its whole message in the
    // failure output.
    EXPECT_EQ(clash ? NameClashText(*clash) : "", c.expected);
  }
}

// A.DAT is never written: the clash follows from its name and from A.USR, so it is found before
// the user file is first created.
TEST(OwnNamesTest, AMissingUserFileIsCheckedAsWell) {
  TempDir dir;
  dir.WriteFile("A.USR", Records);
  const auto clash = FindNameClash(DataPathsBeside(dir / "A.DAT"));
  // Must stop the test here, because the next line reads through the optional.
  ASSERT_TRUE(clash.has_value());
  EXPECT_EQ(clash->otherFile, "A.USR");
}

}  // namespace
}  // namespace talmera
