// Owner, group, extended attributes, ACL and mode given to a new file made in the place of
// another, and whether this process can give them: checked as another user (a child that
// gives up root) where the tests run as root.
#include "platform/file_access.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
  EXPECT_TRUE(CopyAccess(model, made).Kept());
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
              const bool given = CopyAccess(model, made).Kept() && ::fstat(made, &st) == 0;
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
              const bool given = CopyAccess(model, made).Kept() && ::fstat(made, &st) == 0;
              return given && OwnerAndGroupKept(model, made) && (st.st_mode & 07777) == 0664;
            }),
            0);
}

using Attributes = std::map<std::string, std::string>;

/// The user.* attributes of the open file, with their values.
Attributes UserAttributesOf(int fd) {
  Attributes attributes;
  std::vector<char> names(
      static_cast<std::size_t>(std::max<ssize_t>(::flistxattr(fd, nullptr, 0), 0)));
  const ssize_t length = names.empty() ? 0 : ::flistxattr(fd, names.data(), names.size());
  for (ssize_t at = 0; at < length;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (name.rfind("user.", 0) != 0) continue;
    char value[256];
    const ssize_t size = ::fgetxattr(fd, name.c_str(), value, sizeof value);
    attributes[name] = size < 0 ? "?" : std::string(value, static_cast<std::size_t>(size));
  }
  return attributes;
}

/// The open file's ACL as text with numeric ids, "" when it has none beyond its mode.
std::string AclOf(int fd) {
  if (::acl_extended_fd(fd) != 1) return "";
  acl_t acl = ::acl_get_fd(fd);
  if (acl == nullptr) return "?";
  char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
  const std::string result = text == nullptr ? "?" : text;
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

/// 0, or the errno value of setting the ACL written as `text` on the open file.
int SetAcl(int fd, const char* text) {
  acl_t acl = ::acl_from_text(text);
  if (acl == nullptr) return errno;
  const int error = ::acl_set_fd(fd, acl) == 0 ? 0 : errno;
  ::acl_free(acl);
  return error;
}

TEST_F(FileAccessFilesTest, TheModelsAttributesAndAclAreCopiedAndNoOtherStays) {
  if (::setxattr((dir / "model").c_str(), "user.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on " << dir.Path() << ": " << strerror(errno);
  }
  const bool beagleSkipped = ::attr_copy_action("user.Beagle.x", nullptr) == ATTR_ACTION_SKIP;
  const char* namedUser = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---";
  struct Case {
    const char* what;
    Attributes model;
    Attributes made;  // before the copy: what the new file got from elsewhere
    const char* modelAcl;
    const char* madeAcl;
    Attributes after;
    bool byXattrConf = false;  // holds only where /etc/xattr.conf skips user.Beagle.*
  };
  const Case cases[] = {
      {"a user attribute copied, one the model lacks taken away",
       {{"user.origin", "node-2"}},
       {{"user.stale", "yes"}, {"user.origin", "node-1"}},
       nullptr,
       nullptr,
       {{"user.origin", "node-2"}}},
      {"the model's ACL given", {}, {}, namedUser, nullptr, {}},
      {"an ACL the model lacks taken away",
       {},
       {},
       nullptr,
       "u::rw-,u:65533:rwx,g::---,m::rwx,o::---",
       {}},
      {"an ACL replaced by the model's",
       {{"user.a", "1"}},
       {},
       namedUser,
       "u::rw-,g:65533:rw-,g::---,m::rw-,o::---",
       {{"user.a", "1"}}},
      {"what xattr.conf skips stays as it was",
       {{"user.Beagle.model", "m"}, {"user.kept", "k"}},
       {{"user.Beagle.made", "n"}},
       nullptr,
       nullptr,
       {{"user.Beagle.made", "n"}, {"user.kept", "k"}},
       true},
  };
  bool aclsSkipped = false;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.byXattrConf && !beagleSkipped) continue;
    const std::string suffix = std::to_string(index++);
    const int model = Open("model" + suffix);
    const int made = Open("made" + suffix);
    ASSERT_GE(model, 0);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::fchmod(model, 0640), 0);
    for (const auto& [name, value] : c.model) {
      ASSERT_EQ(::fsetxattr(model, name.c_str(), value.data(), value.size(), 0), 0) << name;
    }
    for (const auto& [name, value] : c.made) {
      ASSERT_EQ(::fsetxattr(made, name.c_str(), value.data(), value.size(), 0), 0) << name;
    }
    int aclError = 0;
    if (c.modelAcl != nullptr) aclError = SetAcl(model, c.modelAcl);
    if (aclError == 0 && c.madeAcl != nullptr) aclError = SetAcl(made, c.madeAcl);
    if (aclError == ENOTSUP) {
      aclsSkipped = true;
      ::close(model);
      ::close(made);
      continue;
    }
    ASSERT_EQ(aclError, 0) << strerror(aclError);

    EXPECT_TRUE(CopyAccess(model, made).Kept());
    EXPECT_EQ(UserAttributesOf(made), c.after);
    EXPECT_EQ(AclOf(made), AclOf(model));
    struct stat modelStat {};
    struct stat madeStat {};
    ASSERT_EQ(::fstat(model, &modelStat), 0);
    ASSERT_EQ(::fstat(made, &madeStat), 0);
    EXPECT_EQ(madeStat.st_mode & 07777, modelStat.st_mode & 07777);
    ::close(model);
    ::close(made);
  }
  if (aclsSkipped) GTEST_SKIP() << "no ACLs on " << dir.Path() << ": the ACL cases were skipped";
  if (!beagleSkipped) GTEST_SKIP() << "/etc/xattr.conf does not skip user.Beagle.*: not checked";
}

}  // namespace
}  // namespace talmera
