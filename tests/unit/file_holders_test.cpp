/*
 * Checks which processes are reported as having a file open or locked, using real child processes
 * as the holders. A test starts a HolderProcess whose function opens and perhaps locks a file in
 * the fixture's temporary directory, waits for Ready, then queries by device and inode from the
 * parent and compares pid, name and mode. Readiness has to be asserted before the query, since
 * until then the child may not have opened anything. The last test looks up process names alone
 * and needs no file.
 */
#include "platform/file_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "holder_process.h"
#include "record_lock.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// An inode number is unique only within its device, so the two are passed together.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Needs a path that still exists. When stat fails, the expectation is recorded and the
// zero-initialised ids are returned, so the test goes on.
FileId IdOf(const std::string& path) {
  struct stat file {};
  EXPECT_EQ(::stat(path.c_str(), &file), 0) << path;
  return {file.st_dev, file.st_ino};
}

std::vector<OpenHolder> OpenersOf(const std::string& path) {
  const FileId id = IdOf(path);
  return ProcessesWithFileOpen(id.device, id.inode);
}

std::vector<LockHolder> LocksOf(const std::string& path) {
  const FileId id = IdOf(path);
  return LocksOnFile(id.device, id.inode);
}

// The three lock families are kept apart because they have different owners: a POSIX lock belongs
// to the process, while OFD locks and flocks belong to the open file description.
enum class Lock { None, PosixRead, PosixWrite, OfdRead, OfdWrite, FlockShared, FlockExclusive };

/// Opens the file as `flags` say and takes `lock` on it.
bool OpenAndLock(const std::string& path, int flags, Lock lock) {
  // The descriptor is deliberately left open on success: closing it would drop the lock and end
  // the holding that the parent is to observe.
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  switch (lock) {
    case Lock::None:
      return true;
    case Lock::PosixRead:
      return RecordLock(fd, F_SETLK, F_RDLCK, 1567, 1567);
    case Lock::PosixWrite:
      return RecordLock(fd, F_SETLK, F_WRLCK, 0, 0);
    case Lock::OfdRead:
      return RecordLock(fd, F_OFD_SETLK, F_RDLCK, 0, 0);
    case Lock::OfdWrite:
      return RecordLock(fd, F_OFD_SETLK, F_WRLCK, 3134, 1567);
    case Lock::FlockShared:
      return ::flock(fd, LOCK_SH) == 0;
    case Lock::FlockExclusive:
      return ::flock(fd, LOCK_EX) == 0;
  }
  return false;
}

class FileHoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // Three records of 1567 bytes, 4701 in all, so a lock at 3134 covers the last record and one
    // at 1567 the middle one.
    dir_.WriteFile("USERS.DAT", std::string(3 * 1567, 'u'));
    dir_.WriteFile("OTHER.DAT", std::string(1567, 'o'));
  }

  std::string Users() const { return dir_ / "USERS.DAT"; }
  std::string Other() const { return dir_ / "OTHER.DAT"; }

  TempDir dir_;
};

TEST_F(FileHoldersTest, NamesEachHolderWithHowItOpenedAndLockedTheFile) {
  struct Case {
    const char* what;
    int flags;
    Lock lock;
    bool writing;
    const char* kind;  // nullptr: no lock
    bool exclusive;
  };
  // Writing comes from the open flags and exclusive from the lock, independently: an exclusive
  // flock on a read-only descriptor expects writing false and exclusive true.
  const Case cases[] = {
      {"read-only", O_RDONLY, Lock::None, false, nullptr, false},
      {"read/write", O_RDWR, Lock::None, true, nullptr, false},
      {"write-only", O_WRONLY, Lock::None, true, nullptr, false},
      {"a shared POSIX lock on one record", O_RDONLY, Lock::PosixRead, false, "posix", false},
      {"an exclusive POSIX lock", O_RDWR, Lock::PosixWrite, true, "posix", true},
      {"a shared OFD lock", O_RDONLY, Lock::OfdRead, false, "ofd", false},
      {"an exclusive OFD lock on one record", O_RDWR, Lock::OfdWrite, true, "ofd", true},
      {"a shared flock", O_RDONLY, Lock::FlockShared, false, "flock", false},
      {"an exclusive flock", O_RDONLY, Lock::FlockExclusive, false, "flock", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string users = Users();
    // The name is set inside the child, so finding it in the results shows that it was read from
    // the holder and not from the test process.
    HolderProcess holder([&] {
      return ::prctl(PR_SET_NAME, "bbs-node", 0, 0, 0) == 0 && OpenAndLock(users, c.flags, c.lock);
    });
    ASSERT_TRUE(holder.Ready());

    const auto openers = OpenersOf(users);
    // Asserted, not merely expected, because the element read next would not exist in an empty
    // result.
    ASSERT_EQ(openers.size(), 1u);
    EXPECT_EQ(openers[0].pid, holder.Pid());
    EXPECT_EQ(openers[0].name, "bbs-node");
    EXPECT_EQ(openers[0].writing, c.writing);

    const auto locks = LocksOf(users);
    if (c.kind == nullptr) {
      EXPECT_TRUE(locks.empty());
    } else {
      ASSERT_EQ(locks.size(), 1u);
      EXPECT_EQ(locks[0].pid, holder.Pid());
      EXPECT_EQ(locks[0].name, "bbs-node");
      EXPECT_EQ(locks[0].kind, c.kind);
      EXPECT_EQ(locks[0].exclusive, c.exclusive);
    }
    // Another file in the same directory has none of it.
    EXPECT_TRUE(OpenersOf(Other()).empty());
    EXPECT_TRUE(LocksOf(Other()).empty());
  }
}

TEST_F(FileHoldersTest, SeveralHoldersInPidOrderAndEachProcessOnce) {
  const std::string users = Users();
  // One process with the file open twice, once for writing; another reading.
  HolderProcess first(
      [&] { return ::open(users.c_str(), O_RDONLY) >= 0 && ::open(users.c_str(), O_RDWR) >= 0; });
  HolderProcess second([&] { return ::open(users.c_str(), O_RDONLY) >= 0; });
  ASSERT_TRUE(first.Ready() && second.Ready());

  const auto openers = OpenersOf(users);
  ASSERT_EQ(openers.size(), 2u);
  EXPECT_LT(openers[0].pid, openers[1].pid);
  for (const OpenHolder& opener : openers) {
    // The first process has a read-only and a read/write descriptor; its single entry must say
    // writing, whichever of them is met first.
    EXPECT_EQ(opener.writing, opener.pid == first.Pid()) << opener.pid;
  }
}

TEST_F(FileHoldersTest, AHolderWhoseFileHasLostItsNameIsStillFound) {
  const std::string users = Users();
  HolderProcess holder([&] { return ::open(users.c_str(), O_RDWR) >= 0; });
  ASSERT_TRUE(holder.Ready());
  // The ids are taken before the unlink, as stat by name fails afterwards. The inode itself lives
  // on while the holder has it open.
  const FileId id = IdOf(users);
  ASSERT_EQ(::unlink(users.c_str()), 0);

  const auto openers = ProcessesWithFileOpen(id.device, id.inode);
  ASSERT_EQ(openers.size(), 1u);
  EXPECT_EQ(openers[0].pid, holder.Pid());
}

TEST_F(FileHoldersTest, OurOwnDescriptorsAndLocksAreLeftOut) {
  const std::string users = Users();
  // Three separate opens give three open file descriptions, so each lock has its own. The POSIX
  // write lock covers bytes 0 to 1566 and the OFD read lock 1567 to 3133: overlapping, they would
  // conflict even within one process.
  const int posix = ::open(users.c_str(), O_RDWR | O_CLOEXEC);
  const int ofd = ::open(users.c_str(), O_RDONLY | O_CLOEXEC);
  const int flocked = ::open(users.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(posix >= 0 && ofd >= 0 && flocked >= 0);
  ASSERT_TRUE(RecordLock(posix, F_SETLK, F_WRLCK, 0, 1567));
  ASSERT_TRUE(RecordLock(ofd, F_OFD_SETLK, F_RDLCK, 1567, 1567));
  ASSERT_EQ(::flock(flocked, LOCK_SH), 0);

  EXPECT_TRUE(OpenersOf(users).empty());
  EXPECT_TRUE(LocksOf(users).empty());

  // Beside a holder with the same OFD lock, that one alone is listed.
  HolderProcess holder([&] {
    ::close(posix);
    ::close(ofd);
    ::close(flocked);
    // Inherited descriptors share the parent's open file descriptions, so only a fresh open gives
    // the child a lock of its own. Both locks are shared, so they can cover the same bytes.
    const int fd = ::open(users.c_str(), O_RDONLY);
    return fd >= 0 && RecordLock(fd, F_OFD_SETLK, F_RDLCK, 1567, 1567);
  });
  ASSERT_TRUE(holder.Ready());
  const auto locks = LocksOf(users);
  ASSERT_EQ(locks.size(), 1u);
  // /proc/locks gives -1 as the pid of an OFD lock, so the holder's pid cannot come from that
  // table's pid column.
  EXPECT_EQ(locks[0].pid, holder.Pid());
  EXPECT_EQ(locks[0].kind, "ofd");
  ::close(posix);
  ::close(ofd);
  ::close(flocked);
}

TEST_F(FileHoldersTest, AProcessWaitingForALockHoldsNone) {
  const std::string users = Users();
  HolderProcess holder([&] { return OpenAndLock(users, O_RDWR, Lock::PosixWrite); });
  ASSERT_TRUE(holder.Ready());
  // F_SETLKW blocks while the holder has its lock, so this function does not return in the
  // meantime; readiness is therefore signalled when set-up starts, not when it ends.
  HolderProcess waiter(
      [&] {
        const int fd = ::open(users.c_str(), O_RDWR);
        return fd >= 0 && RecordLock(fd, F_SETLKW, F_WRLCK, 0, 1567);
      },
      HolderProcess::ReadyWhen::SetUpStarts);
  ASSERT_TRUE(waiter.Ready());
  // Wait until /proc/locks shows the waiter behind the holder.
  bool waiting = false;
  // Up to 500 rounds with 10 ms pauses, about five seconds. The table is reopened each round to
  // get its current state.
  for (int i = 0; i < 500 && !waiting; ++i) {
    std::ifstream in("/proc/locks");
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The spaces around the pid keep 123 from matching inside 1234.
    waiting = table.find("-> POSIX") != std::string::npos &&
              table.find(" " + std::to_string(waiter.Pid()) + " ") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Without this the check below could pass merely because the waiter had not yet asked for its
  // lock.
  ASSERT_TRUE(waiting);

  const auto locks = LocksOf(users);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].pid, holder.Pid());
}

TEST_F(FileHoldersTest, ADirectoryFlockIsFound) {
  const std::string dir = dir_.Path();
  HolderProcess holder([&] {
    // A directory cannot be opened for writing, but flock works on a read-only descriptor. LOCK_NB
    // makes a conflict fail at once instead of hanging the child.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_TRUE(holder.Ready());
  const auto locks = LocksOf(dir);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].pid, holder.Pid());
  EXPECT_EQ(locks[0].kind, "flock");
  EXPECT_TRUE(LocksOf(Users()).empty());
}

TEST(ProcessNameTest, TheNameAsSetWithItsOwnLineEndsAndNothingForAGoneProcess) {
  // The kernel ends the name in /proc with a newline of its own; only that one may be removed, so
  // the newline inside the name and the non-ASCII byte must come back unchanged.
  HolderProcess holder([] { return ::prctl(PR_SET_NAME, "node\n\x84x", 0, 0, 0) == 0; });
  ASSERT_TRUE(holder.Ready());
  EXPECT_EQ(ProcessName(holder.Pid()), std::optional<std::string>("node\n\x84x"));
  const int pid = holder.Pid();
  holder.End();
  EXPECT_EQ(ProcessName(pid), std::nullopt);
  EXPECT_EQ(ProcessName(0), std::nullopt);
  EXPECT_EQ(ProcessName(-1), std::nullopt);
}

}  // namespace
}  // namespace talmera
