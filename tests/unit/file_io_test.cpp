// The rename that never replaces: a file takes a name only while nothing has it.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "temp_dir.h"

namespace talmera {
namespace {

// Renames real files in a temporary directory, first onto a free name and then onto names already
// held. It checks the returned errno value together with what is left on disk.
TEST(RenameWithoutReplacingTest, TakesAFreeNameAndNeverAnotherFilesOrALinks) {
  TempDir dir;
  dir.WriteFile("new", "made");
  EXPECT_EQ(RenameWithoutReplacing(dir / "new", dir / "free"), 0);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"free"});
  EXPECT_EQ(dir.ReadFile("free"), "made");

  dir.WriteFile("new", "made again");
  // The link points at nothing, so a check that follows links would find the name free; EEXIST
  // shows the link itself holds it.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* taken : {"free", "dangling"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(RenameWithoutReplacing(dir / "new", dir / taken), EEXIST);
    EXPECT_EQ(dir.ReadFile("new"), "made again");
  }
  EXPECT_EQ(dir.ReadFile("free"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
  EXPECT_EQ(RenameWithoutReplacing(dir / "missing", dir / "other"), ENOENT);
}

}  // namespace
}  // namespace talmera
