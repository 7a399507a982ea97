// USERS.DAT cut short by another program under a pass (an open with O_TRUNC, which no lease
// sees): whenever it comes, the pass finds another program's change, says how the size went,
// replaces nothing and leaves the other program's file as it left it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "change_reference.h"
#include "engine/pass.h"
#include "engine/pass_words.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t RecordBytes = reference::RecordBytes;

Bytes Users(std::size_t count) {
  Bytes file(count * RecordBytes);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + i / 1567);
  return file;
}

/// Empties the file as another program may: opened for reading with O_TRUNC, which breaks
/// no read lease.
void Empty(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ::close(fd);
}

TEST(CutShortTest, ATruncationAtAnyMomentIsAnotherProgramsChange) {
  struct Case {
    const char* name;
    std::size_t records;      // in USERS.DAT when the pass begins
    int64_t emptiedAtRecord;  // the truncation comes before this record is read
    bool changesRecords;      // the pass would change records (else nothing would change)
    bool dryRun;
  };
  // A pass reads 256 KiB at a time (167.3 records): 100 records are read whole at once, and
  // of 400 a later read comes back short.
  const Case cases[] = {
      {"when nothing would change, the file read at once", 100, 0, false, false},
      {"during the records, a read comes back short", 400, 5, true, false},
      {"when nothing would change, a read comes back short", 400, 5, false, false},
      {"after the last record was read", 100, 99, true, false},
      {"during a dry run", 400, 5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    const fs::path users = fs::path(tree.Path()) / "USERS.DAT";
    const Bytes old = Users(c.records);
    tree.WriteFile("USERS.DAT", old);
    PassSteps steps;
    steps.dryRun = c.dryRun;
    steps.onlyWhenChanged = true;
    steps.backupInProcess = !c.dryRun;
    const RecordChange change = [&](int64_t, UserRecord& record) {
      if (c.changesRecords) record[371] ^= 0x08;
      return true;
    };
    const PassProgress progress = [&](int64_t record, int64_t) {
      if (record == c.emptiedAtRecord) Empty(users);
    };
    const PassOutcome outcome =
        RunRecordPass(DataPathsBeside(users.string()), change, progress, steps);

    EXPECT_EQ(outcome.status, PassStatus::ChangedMeanwhile) << outcome.failure.error;
    ASSERT_TRUE(outcome.sizeChange.has_value());
    EXPECT_EQ(outcome.sizeChange->bytesAtStart, old.size());
    EXPECT_EQ(outcome.sizeChange->bytesNow, 0u);
    EXPECT_TRUE(tree.ReadBytes("USERS.DAT").empty()) << "the other program's change is kept";
    EXPECT_FALSE(fs::exists(fs::path(tree.Path()) / "USERS.NEW"));
    EXPECT_FALSE(fs::exists(fs::path(tree.Path()) / "USERS.DA!"));
    EXPECT_EQ(outcome.journalId, 0);
  }
}

TEST(CutShortTest, AShortReadOfAFileThatKeptItsSizeStaysAnIoFailure) {
  TempDir tree;
  const fs::path users = fs::path(tree.Path()) / "USERS.DAT";
  Bytes old = Users(3);
  old.resize(old.size() + 100);
  tree.WriteFile("USERS.DAT", old);
  const RecordChange change = [](int64_t, UserRecord&) { return true; };
  for (const bool dryRun : {false, true}) {
    PassSteps steps;
    steps.dryRun = dryRun;
    const PassOutcome outcome = RunRecordPass(DataPathsBeside(users.string()), change, {}, steps);
    EXPECT_EQ(outcome.status, PassStatus::IoFailed) << dryRun;
    EXPECT_EQ(outcome.failure.error, 100) << dryRun;
    EXPECT_FALSE(outcome.sizeChange.has_value()) << dryRun;
  }
  EXPECT_EQ(tree.ReadBytes("USERS.DAT"), old);
}

TEST(CutShortTest, TheSizesAreSaidInRecordsWhereTheyAreWhole) {
  struct Case {
    SizeChange change;
    const char* text;
  };
  const Case cases[] = {
      {{300000 * RecordBytes, 0}, "it held 300,000 records when the pass began; it is now 0 bytes"},
      {{RecordBytes, 2 * RecordBytes},
       "it held 1 record when the pass began; it now holds 2 records"},
      {{1000 * RecordBytes, 1234567},
       "it held 1,000 records when the pass began; it is now "
       "1,234,567 bytes"},
      {{5 * RecordBytes, std::nullopt}, "it held 5 records when the pass began; it is gone now"},
      {{1, 0}, "it held 1 byte when the pass began; it is now 0 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeChangeText(c.change), c.text);
}

}  // namespace
}  // namespace talmera
