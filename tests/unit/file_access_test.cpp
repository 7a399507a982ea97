// Owner, group and mode given to a new file made in the place of another, and whether this
// process can give them: checked as another user (a child that gives up root) where the
// tests run as root.
#include "platform/file_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "temp_dir.h"

namespace talmera {
namespace {

constexpr uid_t Nobody = 65534;

/// Runs `check` in a child that has become uid and gid `Nobody` with no supplementary
/// groups; the child's exit code: 0 when `check` held, 1 when not, 2 when it could not
/// change user.
int AsNobody(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
      ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

FileStatus StatOf(uid_t uid, gid_t gid) {
  FileStatus st;
  st.uid = uid;
  st.gid = gid;
  return st;
}

TEST(FileAccessTest, OnlyRootOrTheOwnerInTheGroupCanKeepOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  EXPECT_TRUE(OwnerAndGroupKeepable(StatOf(1234, 5678)));
  struct Case {
    uid_t uid;
    gid_t gid;
    bool keepable;
  };
  const Case cases[] = {
      {Nobody, Nobody, true},  // the owner, its own group
      {Nobody, 5678, false},   // the owner, a group it is not in
      {1234, Nobody, false},   // a member of the group, not the owner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid));
    EXPECT_EQ(AsNobody([&] { return OwnerAndGroupKeepable(StatOf(c.uid, c.gid)) == c.keepable; }),
              0);
  }
}

class FileAccessFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    dir.WriteFile("model", "m");
  }
  /// Opens a file of the directory, made when missing.
  int Open(const std::string& name) const {
    return ::open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  TempDir dir;
};

TEST_F(FileAccessFilesTest, RootGivesOwnerGroupAndModeExactly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give another owner";
  ASSERT_EQ(::chown((dir / "model").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod((dir / "model").c_str(), 02640), 0);
  const int model = Open("model");
  const int made = Open("made");
  EXPECT_FALSE(OwnerAndGroupKept(model, made));
  EXPECT_EQ(CopyAccess(model, made), 0);
  EXPECT_TRUE(OwnerAndGroupKept(model, made));
  struct stat st {};
  ASSERT_EQ(::fstat(made, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  ::close(model);
  ::close(made);
}

TEST_F(FileAccessFilesTest, AGroupThatCannotBeGivenGetsNoGroupAccess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The model belongs to its owner and a group the writer is not in; the writer's own file
  // keeps the writer's group, which must not gain the model's group access nor its
  // set-group-ID bit.
  ASSERT_EQ(::chown((dir / "model").c_str(), Nobody, 5678), 0);
  ASSERT_EQ(::chmod((dir / "model").c_str(), 02674), 0);
  EXPECT_EQ(AsNobody([&] {
              const int model = Open("model");
              const int made = Open("made");
              struct stat st {};
              const bool given = CopyAccess(model, made) == 0 && ::fstat(made, &st) == 0;
              return given && !OwnerAndGroupKept(model, made) && (st.st_mode & 07777) == 0604;
            }),
            0);
  // The owner in the model's group keeps both, and the mode whole.
  ASSERT_EQ(::chown((dir / "model").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(::chmod((dir / "model").c_str(), 0664), 0);
  ASSERT_EQ(::unlink((dir / "made").c_str()), 0);
  EXPECT_EQ(AsNobody([&] {
              const int model = Open("model");
              const int made = Open("made");
              struct stat st {};
              const bool given = CopyAccess(model, made) == 0 && ::fstat(made, &st) == 0;
              return given && OwnerAndGroupKept(model, made) && (st.st_mode & 07777) == 0664;
            }),
            0);
}

}  // namespace
}  // namespace talmera
