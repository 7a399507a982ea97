// What a dead run left is removed by the next, and nothing else: the work file and the
// temporary copies of the one backup, never another file's, a directory or what a link names.
#include "platform/leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/own_files.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

TEST(LeftoversTest, TheWorkFileAndTheBackupsTemporaryCopiesGoAndNothingElse) {
  TempDir dir;
  TempDir outside;
  outside.WriteFile("target", "not ours");
  const std::vector<std::string> gone = {"USERS.NEW", "USERS.DA!.4242.tmp", "USERS.DA!.7-3.tmp"};
  const std::vector<std::string> kept = {
      "USERS.DAT",         "USERS.DA!",          "USERS.DA!.tmp",    "USERS.DA!.12a.tmp",
      "USERS.DA!.1.tmp.x", "USERS.DA!.-1.tmp",   "USERS.DA!.1-.tmp", "NODE1.DA!.4242.tmp",
      "NODE1.NEW",         "users.da!.4242.tmp",
  };
  for (const std::string& name : gone) dir.WriteFile(name, "x");
  for (const std::string& name : kept) dir.WriteFile(name, "x");
  dir.MakeDirs("USERS.DA!.99.tmp");  // not a file: left alone
  EXPECT_EQ(RemoveLeftovers(dir / "USERS.NEW", dir / "USERS.DA!"), 0);
  std::vector<std::string> expected = kept;
  expected.push_back("USERS.DA!.99.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.List(), expected);

  // A work file that is a link goes as a link; what it named stays.
  fs::create_symlink(outside / "target", dir / "USERS.NEW");
  EXPECT_EQ(RemoveLeftovers(dir / "USERS.NEW", dir / "USERS.DA!"), 0);
  EXPECT_FALSE(dir.Exists("USERS.NEW"));
  EXPECT_EQ(outside.ReadFile("target"), "not ours");
  // Nothing there, or no directory at all, is no failure.
  EXPECT_EQ(RemoveLeftovers(dir / "USERS.NEW", dir / "USERS.DA!"), 0);
  EXPECT_EQ(RemoveLeftovers(dir / "NONE/USERS.NEW", dir / "NONE/USERS.DA!"), 0);
}

/// Lists a file of `dir` as the program's own.
int ListFile(const TempDir& dir, const std::string& name) {
  struct stat st {};
  if (::stat((dir / name).c_str(), &st) != 0) return -1;
  return ListOwnFile(dir / name, static_cast<uint64_t>(st.st_dev),
                     static_cast<uint64_t>(st.st_ino));
}

TEST(OwnFilesTest, OnlyListedFilesStillUnderTheirNamesAreRemovedByTheListingProcess) {
  TempDir dir;
  for (const char* name : {"listed", "unlisted", "replaced", "forgotten", "in-child"}) {
    dir.WriteFile(name, "x");
  }
  ASSERT_GE(ListFile(dir, "listed"), 0);
  ASSERT_GE(ListFile(dir, "replaced"), 0);
  UnlistOwnFile(ListFile(dir, "forgotten"));
  // Another file has taken the name since: it is not ours.
  dir.WriteFile("other", "theirs");
  fs::rename(dir / "other", dir / "replaced");
  RemoveOwnFiles();
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"forgotten", "in-child", "replaced", "unlisted"}));
  EXPECT_EQ(dir.ReadFile("replaced"), "theirs");

  // A child between fork and exec removes nothing of its parent's.
  const int slot = ListFile(dir, "in-child");
  ASSERT_GE(slot, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    RemoveOwnFiles();
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(dir.Exists("in-child"));
  UnlistOwnFile(slot);
  RemoveOwnFiles();
  EXPECT_TRUE(dir.Exists("in-child"));
}

TEST(OwnFilesTest, APathTooLongOrNoFreeSlotIsNotListed) {
  EXPECT_EQ(ListOwnFile(std::string(OwnFilePathLimit, 'a'), 1, 1), -1);
  std::vector<int> slots;
  for (std::size_t i = 0; i < OwnFileSlots; ++i) slots.push_back(ListOwnFile("/nowhere", 1, 1));
  for (int slot : slots) EXPECT_GE(slot, 0);
  EXPECT_EQ(ListOwnFile("/nowhere", 1, 1), -1);
  for (int slot : slots) UnlistOwnFile(slot);
}

}  // namespace
}  // namespace talmera
