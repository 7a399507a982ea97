// The pass's dry run: the same records changed and counted as the write would, with nothing
// locked, made or written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "change_reference.h"
#include "engine/pass.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t RecordBytes = reference::RecordBytes;

/// Records whose flag bytes differ from record to record, so that some change and some not.
Bytes MixedUsers(std::size_t count) {
  // Records lie back to back without a header, so record n starts at n * RecordBytes.
  Bytes file(count * RecordBytes);
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < RecordBytes; ++i) {
      // Records 0, 3 and 6 become all ones; the others follow a pattern that depends on the record
      // and the position, so byte 370 of record 1 is 37 + 4070, cut to 11.
      file[n * RecordBytes + i] = static_cast<uint8_t>(n % 3 == 0 ? 0xFF : n * 37 + i * 11);
    }
  }
  return file;
}

PendingChanges GiveAndHotkeys() {
  PendingChanges p;
  p.arMode = 1;
  p.arSelected[0] = p.arSelected[7] = 1;
  p.hotKeys = 1;
  return p;
}

// A set, because directory iteration has no defined order and two listings are compared for
// equality.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

/// The records whose flag bytes the write would change: the reference rewrite compared.
std::vector<int64_t> ChangedByReference(const Bytes& old, const Bytes& rewritten) {
  std::vector<int64_t> changed;
  for (std::size_t n = 0; n * RecordBytes < old.size(); ++n) {
    // Only bytes 370 to 378 of each record count as a change. Both buffers must have the same
    // length, since the loop is bounded by the old one alone.
    if (std::memcmp(old.data() + n * RecordBytes + 370, rewritten.data() + n * RecordBytes + 370,
                    9) != 0) {
      changed.push_back(static_cast<int64_t>(n));
    }
  }
  return changed;
}

TEST(DryRunTest, ChangesWhatTheWriteWouldAndTouchesNothing) {
  struct Case {
    const char* name;
    bool includeSysop;
    bool evenRecordsOnly;
  };
  const Case cases[] = {
      {"sysop left alone", false, false},
      {"sysop included", true, false},
      {"filtered", true, true},
  };
  for (const Case& c : cases) {
    TempDir tree;
    const fs::path users = fs::path(tree.Path()) / "USERS.DAT";
    const Bytes old = MixedUsers(9);
    tree.WriteFile("USERS.DAT", old);
    // With a fixed past time on the file, a write during the pass shows in st_mtim even if it
    // falls within the second in which the file was made.
    const timespec aged[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, users.c_str(), aged, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(users.c_str(), &before), 0);
    const auto namesBefore = Names(fs::path(tree.Path()));
    // Another Talmera writing now does not keep a dry run from reading.
    const int directory = ::open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // A flock belongs to the open file description, so this lock would also stand in the way of a
    // second descriptor opened by the pass in this same process.
    ASSERT_EQ(::flock(directory, LOCK_EX | LOCK_NB), 0);

    RecordSelection selection;
    selection.includeSysop = c.includeSysop;
    if (c.evenRecordsOnly) {
      // Keeps records 0, 2, 4, 6 and 8 of the nine.
      selection.keep = [](int64_t number, const UserRecord&) { return number % 2 == 0; };
    }
    std::vector<int64_t> seen;
    PassSteps steps;
    steps.dryRun = true;
    steps.changedRecord = [&](int64_t number, const UserRecord& asRead, const UserRecord& to) {
      // The callback must get the record exactly as it stands in the file, under its own number,
      // and be called only where the flag bytes really differ.
      EXPECT_EQ(std::memcmp(asRead.data(), old.data() + number * RecordBytes, RecordBytes), 0);
      EXPECT_NE(std::memcmp(asRead.data() + 370, to.data() + 370, 9), 0);
      seen.push_back(number);
    };
    const PendingChanges pending = GiveAndHotkeys();
    const PassOutcome outcome = RunRewritePass(DataPathsBeside(users.string()),
                                               CompileChanges(pending), selection, {}, steps);
    ::close(directory);

    // The reference rewrite, with the filter's records put back as they were.
    Bytes expected = reference::RewrittenFile(old, pending, c.includeSysop);
    // Without the sysop, one record is left out. The filtered case includes the sysop and drops 1,
    // 3, 5 and 7 instead, hence 4 below.
    int64_t leftOut = c.includeSysop ? 0 : 1;
    if (c.evenRecordsOnly) {
      for (std::size_t n = 1; n * RecordBytes < old.size(); n += 2) {
        std::memcpy(expected.data() + n * RecordBytes, old.data() + n * RecordBytes, RecordBytes);
      }
      leftOut = 4;
    }
    EXPECT_EQ(outcome.status, PassStatus::DryRun) << c.name;
    // Compared as vectors, so the callbacks must also come in ascending record order.
    EXPECT_EQ(seen, ChangedByReference(old, expected)) << c.name;
    // Records left out still count as read.
    EXPECT_EQ(outcome.recordsRead, 9) << c.name;
    EXPECT_EQ(outcome.recordsChanged, static_cast<int64_t>(seen.size())) << c.name;
    EXPECT_EQ(outcome.recordsLeftOut, leftOut) << c.name;
    // Guards against a case that passes because nothing changes on either side.
    EXPECT_FALSE(seen.empty()) << c.name;

    struct stat after {};
    ASSERT_EQ(::stat(users.c_str(), &after), 0);
    // The same inode shows that the file was not replaced by a new one renamed over it, which
    // equal contents would hide.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.name;
    EXPECT_EQ(tree.ReadBytes("USERS.DAT"), old) << c.name;
    EXPECT_EQ(Names(fs::path(tree.Path())), namesBefore) << c.name;
  }
}

TEST(DryRunTest, AMissingUserFileIsAnOpenFailure) {
  TempDir tree;
  PassSteps steps;
  steps.dryRun = true;
  const PassOutcome outcome =
      RunRewritePass(DataPathsBeside((fs::path(tree.Path()) / "USERS.DAT").string()),
                     CompileChanges(GiveAndHotkeys()), {}, {}, steps);
  EXPECT_EQ(outcome.status, PassStatus::OpenFailed);
  // An assertion that stops the test, since the next line indexes the list.
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_EQ(outcome.problems[0].which, FileProblem::Which::UsersFile);
  // The failed run must not have created a user file or left any other file behind.
  EXPECT_TRUE(fs::is_empty(fs::path(tree.Path())));
}

}  // namespace
}  // namespace talmera
