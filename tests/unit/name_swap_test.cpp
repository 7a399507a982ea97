/*
 * Exchanges two names, and renames without replacing, on real file systems of known types. Each
 * parameter gives a parent directory and the type it must have; ScratchOn makes a directory there
 * when the type matches, and the test skips when it gets none. Contents are compared by path and
 * inode numbers are compared beside them, so that a moved name can be told from copied bytes. A
 * second test needs no disk and checks how error numbers are sorted into unsupported and ordinary
 * failures.
 */
#include "platform/name_swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_io.h"
#include "temp_dir.h"

namespace talmera {
namespace {

/// A scratch directory on a file system of the type `magic`, made under `parent`.
class ScratchOn {
 public:
  // Leaves the path empty when the parent cannot be examined, has another type or takes no new
  // directory, so a user must test Path() first.
  ScratchOn(const std::string& parent, long magic) {
    struct statfs fs {};
    if (::statfs(parent.c_str(), &fs) != 0 || static_cast<long>(fs.f_type) != magic) return;
    std::string pattern = parent + "/tlm-swap-XXXXXX";
    // mkdtemp fills in the six X's in place, so the pattern is a real name only once the call has
    // succeeded.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchOn() {
    // With an error_code a failed removal is reported and not thrown; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, or while the first is still using it.
  ScratchOn(const ScratchOn&) = delete;
  ScratchOn& operator=(const ScratchOn&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Uses lstat, so a link gives its own inode and not its target's; 0 stands for a failed lookup.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The name also becomes the suffix of the test's name, so it must keep to letters, digits and
// underscores.
struct Place {
  const char* name;
  std::string parent;
  long magic;
};
void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

class NameSwapTest : public ::testing::TestWithParam<Place> {};

TEST_P(NameSwapTest, NamesAreExchangedInOneStepAndRenamedWithoutReplacing) {
  const ScratchOn scratch(GetParam().parent, GetParam().magic);
  if (scratch.Path().empty()) GTEST_SKIP() << GetParam().parent << " is not " << GetParam().name;
  const std::string dat = scratch.Path() + "/USERS.DAT";
  const std::string bak = scratch.Path() + "/USERS.DA!";
  Write(dat, "now");
  Write(bak, "backup");
  const ino_t datInode = Inode(dat);
  const ino_t bakInode = Inode(bak);

  auto failure = ExchangeNames(dat, bak);
  // A file system without exchange skips the test; a failure of another kind still fails it on the
  // next line.
  if (failure && failure->unsupported) GTEST_SKIP() << GetParam().name << ": " << failure->reason;
  ASSERT_FALSE(failure) << failure->reason;
  EXPECT_EQ(Read(dat), "backup");
  EXPECT_EQ(Read(bak), "now");
  EXPECT_EQ(Inode(dat), bakInode) << "the files themselves moved, nothing was copied";
  EXPECT_EQ(Inode(bak), datInode);

  // Relative to a directory descriptor, and back again.
  const int dir = ::open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // The bare names are looked up from the descriptor, and this second exchange undoes the first,
  // so USERS.DAT reads "now" again.
  EXPECT_FALSE(ExchangeNames("USERS.DAT", "USERS.DA!", dir));
  EXPECT_EQ(Read(dat), "now");

  // An exchange needs both names.
  failure = ExchangeNames("USERS.DAT", "USERS.NEW", dir);
  // USERS.NEW does not exist yet. That must count as an ordinary failure: were it marked
  // unsupported, a missing file would look like a limit of the file system.
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, ENOENT);
  EXPECT_FALSE(failure->unsupported);
  EXPECT_EQ(Read(dat), "now");

  // A rename without replacing leaves a name that exists alone...
  EXPECT_EQ(RenameWithoutReplacing(bak, dat), EEXIST);
  EXPECT_EQ(Read(dat), "now");
  EXPECT_EQ(Read(bak), "backup");
  // ...and takes one that is free.
  ASSERT_EQ(::unlink(dat.c_str()), 0);
  Write(scratch.Path() + "/USERS.NEW", "made");
  EXPECT_EQ(RenameWithoutReplacing(scratch.Path() + "/USERS.NEW", dat), 0);
  EXPECT_EQ(Read(dat), "made");
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/USERS.NEW"));
  ::close(dir);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NameSwapTest,
                         ::testing::Values(Place{"tmpfs", "/dev/shm", TMPFS_MAGIC},
                                           Place{"ext4", "/tmp", EXT4_SUPER_MAGIC}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameSwapFailureTest, AFileSystemThatCannotIsToldApart) {
  const struct {
    int error;
    bool unsupported;
    const char* reason;
  } cases[] = {
      {EINVAL, true, "cannot exchange here"},
      {ENOSYS, true, "cannot exchange here"},
      {ENOENT, false, "No such file or directory"},
      {EXDEV, false, "Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    const NameSwapFailure failure = NameSwapFailureOf(c.error);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(failure.unsupported, c.unsupported) << c.error;
    EXPECT_EQ(failure.reason, c.reason);
  }
}

}  // namespace
}  // namespace talmera
