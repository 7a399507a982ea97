// The data directory reached through one descriptor: what is opened there is never reached
// through a link and is the file examined; the rule for following links; and the work file
// that takes its target's place by an exchange of names that another program cannot swap.
#include "platform/data_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/followed_link.h"
#include "platform/work_file.h"
#include "temp_dir.h"

namespace talmera {
namespace {

FileIdentity IdentityAt(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return IdentityOfStat(st);
}

class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(data.Open(dir.Path()), 0); }
  TempDir dir;
  DataDirectory data;
};

// Only a regular file of its own is opened: a link, a directory and a FIFO are not, and the
// FIFO is not even opened (which would wait for a writer).
TEST_F(DataDirectoryTest, OpensOnlyARegularFileNeverThroughALink) {
  dir.WriteFile("FILE.DAT", "records");
  ASSERT_EQ(::symlink("FILE.DAT", (dir / "LINK.DAT").c_str()), 0);
  dir.MakeDirs("DIR.DAT");
  ASSERT_EQ(::mkfifo((dir / "FIFO.DAT").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int error;  // 0: opened
  };
  for (const Case c : {Case{"FILE.DAT", 0}, Case{"LINK.DAT", ELOOP}, Case{"DIR.DAT", EISDIR},
                       Case{"FIFO.DAT", ErrorNotRegularFile}, Case{"NONE.DAT", ENOENT}}) {
    SCOPED_TRACE(c.name);
    const auto opened = data.OpenRegular(c.name);
    if (c.error == 0) {
      ASSERT_TRUE(std::holds_alternative<Descriptor>(opened));
      EXPECT_TRUE(IdentityOfStat([&] {
                    struct stat st {};
                    ::fstat(std::get<Descriptor>(opened).Fd(), &st);
                    return st;
                  }())
                      .SameFile(IdentityAt(dir / c.name)));
    } else {
      ASSERT_TRUE(std::holds_alternative<int>(opened));
      EXPECT_EQ(std::get<int>(opened), c.error);
    }
  }
}

// A DOS name's last component is found as the realisation finds it: the exact entry, else the
// first that matches without regard to case in byte order, else the name in capitals.
TEST_F(DataDirectoryTest, FindsEntriesAsADosNameIsRealised) {
  for (const char* name : {"USERS.DAT", "Users.Dat", "users.new", "Data"}) dir.WriteFile(name, "");
  struct Case {
    const char* leaf;
    const char* entry;
  };
  for (const Case c : {Case{"USERS.DAT", "USERS.DAT"}, Case{"users.dat", "USERS.DAT"},
                       Case{"Users.Dat", "Users.Dat"}, Case{"USERS.NEW", "users.new"},
                       Case{"users.da!", "USERS.DA!"}, Case{"data", "Data"}}) {
    EXPECT_EQ(data.EntryFor(c.leaf), c.entry) << c.leaf;
  }
}

// A link is followed only when its owner is the user or the directory's owner.
TEST(LinkRuleTest, FollowsOnlyTheUsersOrTheDirectoryOwnersLinks) {
  struct Case {
    uint32_t link, directory, user;
    bool followed;
  };
  for (const Case c :
       {Case{0, 0, 0, true}, Case{1001, 0, 0, false}, Case{1001, 1001, 0, true},
        Case{1001, 1002, 1001, true}, Case{1002, 1001, 1001, false}, Case{0, 1001, 1001, false}}) {
    EXPECT_EQ(LinkMayBeFollowed(c.link, c.directory, c.user), c.followed)
        << c.link << " " << c.directory << " " << c.user;
  }
}

// A chain of the user's own links is followed to its end and resolved to the directory and
// the name of the file that is no link; a chain longer than the system's allows is not.
TEST_F(DataDirectoryTest, AChainOfOwnLinksIsResolvedToItsEnd) {
  dir.WriteFile("sub/REAL.DAT", "records");
  ASSERT_EQ(::symlink("sub/../sub/REAL.DAT", (dir / "B.DAT").c_str()), 0);
  ASSERT_EQ(::symlink("B.DAT", (dir / "A.DAT").c_str()), 0);
  EXPECT_FALSE(LinkAt(data, "sub").has_value()) << "a directory is no link";
  const auto link = LinkAt(data, "A.DAT");
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->followed);
  EXPECT_EQ(link->link, dir / "A.DAT");
  EXPECT_EQ(link->target, "B.DAT");
  EXPECT_EQ(link->directory, dir / "sub");
  EXPECT_EQ(link->name, "REAL.DAT");

  for (int n = 0; n < 10; ++n) {
    ASSERT_EQ(
        ::symlink(("L" + std::to_string(n + 1)).c_str(), (dir / ("L" + std::to_string(n))).c_str()),
        0);
  }
  const auto loop = LinkAt(data, "L0");
  ASSERT_TRUE(loop.has_value());
  EXPECT_FALSE(loop->followed);
}

// The work file takes its target's place by an exchange; when another file was put under
// either name just before, the names are exchanged back and nothing is replaced.
TEST_F(DataDirectoryTest, AWorkFileTakesItsPlaceOnlyAsItself) {
  enum class Swap { None, Work, Target };
  struct Case {
    const char* what;
    Swap swap;
    PlaceTaken expected;
  };
  for (const Case c : {Case{"nothing swapped", Swap::None, PlaceTaken::Exchanged},
                       Case{"work file swapped", Swap::Work, PlaceTaken::WorkReplaced},
                       Case{"target swapped", Swap::Target, PlaceTaken::TargetReplaced}}) {
    SCOPED_TRACE(c.what);
    dir.WriteFile("USERS.DAT", "old");
    const FileIdentity old = IdentityAt(dir / "USERS.DAT");
    WorkFile own;
    {
      auto made = own.CreateIn(data, "USERS.NEW");
      ASSERT_TRUE(std::holds_alternative<Descriptor>(made));
      ASSERT_EQ(::write(std::get<Descriptor>(made).Fd(), "new", 3), 3);
    }
    const FileIdentity work = IdentityAt(dir / "USERS.NEW");
    if (c.swap != Swap::None) {
      dir.WriteFile("OTHER", "other");
      const std::string target = dir / (c.swap == Swap::Work ? "USERS.NEW" : "USERS.DAT");
      ASSERT_EQ(::rename((dir / "OTHER").c_str(), target.c_str()), 0);
    }
    const auto taken = own.TakePlaceOf("USERS.DAT", old);
    ASSERT_TRUE(std::holds_alternative<PlaceTaken>(taken));
    EXPECT_EQ(std::get<PlaceTaken>(taken), c.expected);
    switch (c.swap) {
      case Swap::None:
        EXPECT_EQ(dir.ReadFile("USERS.DAT"), "new");
        EXPECT_FALSE(dir.Exists("USERS.NEW")) << "the replaced file is removed";
        break;
      case Swap::Work:
        EXPECT_EQ(dir.ReadFile("USERS.DAT"), "old");
        EXPECT_EQ(dir.ReadFile("USERS.NEW"), "other") << "the other file is left where it was";
        EXPECT_FALSE(own.StillOurs());
        break;
      case Swap::Target:
        EXPECT_EQ(dir.ReadFile("USERS.DAT"), "other");
        EXPECT_TRUE(IdentityAt(dir / "USERS.NEW").SameFile(work));
        EXPECT_TRUE(own.StillOurs()) << "the work file is still the caller's to remove";
        own.Discard();
        break;
    }
    ::unlink((dir / "USERS.NEW").c_str());
  }
}

}  // namespace
}  // namespace talmera
