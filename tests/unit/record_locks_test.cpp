/*
 * Checks that LocksOnOpenFile sees the locks another process holds on a file this process has
 * open, and that the probe itself leaves no trace. The other process opens the file by name in its
 * lambda, so its flock and OFD locks belong to a separate open file description and can conflict
 * with those tried through fd_.
 */
#include "platform/record_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "holder_process.h"
#include "record_lock.h"
#include "temp_dir.h"

namespace talmera {
namespace {

class LocksOnOpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // Three records of 1567 bytes: the last starts at 3134, the offset locked in one case below.
    dir_.WriteFile("USERS.DAT", std::string(3 * 1567, 'u'));
    // A read lease can only be taken on a descriptor opened read-only.
    fd_ = ::open(Users().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Users() const { return dir_ / "USERS.DAT"; }

  TempDir dir_;
  int fd_ = -1;
};

TEST_F(LocksOnOpenFileTest, EveryKindOfLockOfAnotherProgramIsSeen) {
  struct Case {
    const char* what;
    int flags;
    std::function<bool(int)> lock;  // nullptr: the file open, no lock
  };
  const Case cases[] = {
      {"open for writing, no lock", O_RDWR, nullptr},
      {"a shared POSIX lock on one record", O_RDONLY,
       [](int fd) { return RecordLock(fd, F_SETLK, F_RDLCK, 1567, 1567); }},
      {"an exclusive POSIX lock", O_RDWR,
       [](int fd) { return RecordLock(fd, F_SETLK, F_WRLCK, 0, 0); }},
      {"a shared OFD lock", O_RDONLY,
       [](int fd) { return RecordLock(fd, F_OFD_SETLK, F_RDLCK, 0, 0); }},
      {"an exclusive OFD lock on the last record", O_RDWR,
       [](int fd) { return RecordLock(fd, F_OFD_SETLK, F_WRLCK, 3134, 1567); }},
      {"a shared flock", O_RDONLY, [](int fd) { return ::flock(fd, LOCK_SH) == 0; }},
      {"an exclusive flock", O_RDONLY, [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string users = Users();
    HolderProcess holder([&] {
      // Left open when the lambda returns, since closing it would drop the lock before the probe.
      const int fd = ::open(users.c_str(), c.flags);
      return fd >= 0 && (!c.lock || c.lock(fd));
    });
    ASSERT_TRUE(holder.Ready());
    EXPECT_EQ(LocksOnOpenFile(fd_), c.lock ? LocksFound::Some : LocksFound::None);
  }
}

TEST_F(LocksOnOpenFileTest, TheProbeLeavesNoLockAndKeepsTheLease) {
  ASSERT_EQ(::fcntl(fd_, F_SETLEASE, F_RDLCK), 0) << "a read lease on our own file";
  EXPECT_EQ(LocksOnOpenFile(fd_), LocksFound::None);
  EXPECT_EQ(::fcntl(fd_, F_GETLEASE), F_RDLCK);
  const std::string users = Users();
  // Another program takes an exclusive flock without waiting: the probe gave its own up.
  HolderProcess other([&] {
    // Opening for reading leaves a read lease alone; opening for writing would break it.
    const int fd = ::open(users.c_str(), O_RDONLY);
    // With LOCK_NB a leftover lock makes this fail at once instead of hanging the test.
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  EXPECT_TRUE(other.Ready());
  other.End();
  EXPECT_EQ(::fcntl(fd_, F_GETLEASE), F_RDLCK);
  ASSERT_EQ(::fcntl(fd_, F_SETLEASE, F_UNLCK), 0);
}

}  // namespace
}  // namespace talmera
