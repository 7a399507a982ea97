// Memory that runs out in the middle of a write ends it as any other failure of the write:
// an I/O failure with ENOMEM, the work files removed, USERS.DAT and USERS.DA! as they were,
// never an end of the program that leaves USERS.NEW behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <vector>

#include "change_reference.h"
#include "engine/in_place_pass.h"
#include "engine/pass.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Users(std::size_t count) {
  Bytes file(count * reference::RecordBytes);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + i / 7);
  return file;
}

/// Every file of the directory but USERS.DAT and the journal's, which a failed write may
/// leave beside it.
std::vector<std::string> OthersIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "USERS.DAT" && name.rfind("USERS.JNL", 0) != 0) names.push_back(name);
  }
  return names;
}

TEST(OutOfMemoryTest, AWriteWhoseMemoryRunsOutReplacesNothingAndLeavesNoWorkFile) {
  struct Case {
    const char* name;
    bool inPlace;
    bool backup;
    int64_t failingRecord;  // the record whose change runs out of memory
  };
  const Case cases[] = {
      {"replace, at the first record", false, false, 0},
      {"replace with its backup, in the middle of the records", false, true, 300},
      {"in place with its backup, in the read pass", true, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    const fs::path users = fs::path(tree.Path()) / "USERS.DAT";
    const Bytes old = Users(400);
    tree.WriteFile("USERS.DAT", old);
    const RecordChange change = [&](int64_t recordNumber, UserRecord& record) {
      if (recordNumber == c.failingRecord) throw std::bad_alloc();
      record[371] ^= 0x08;
      return true;
    };
    const auto journal = [] {
      JournalContext context;
      context.how = "apply --hotkeys on";
      return context;
    };
    PassOutcome outcome;
    if (c.inPlace) {
      InPlaceSteps steps;
      steps.backup = c.backup;
      steps.journal = journal;
      outcome = RunInPlacePass(DataPathsBeside(users.string()), change, {}, steps).pass;
    } else {
      PassSteps steps;
      steps.backupInProcess = c.backup;
      steps.journal = journal;
      outcome = RunRecordPass(DataPathsBeside(users.string()), change, {}, steps);
    }

    EXPECT_EQ(outcome.status, PassStatus::IoFailed);
    EXPECT_EQ(outcome.failure.error, ENOMEM);
    EXPECT_EQ(SiteText(outcome.failure.site), SiteText(MemorySite));
    EXPECT_EQ(tree.ReadBytes("USERS.DAT"), old) << "USERS.DAT was changed";
    EXPECT_EQ(OthersIn(tree.Path()), std::vector<std::string>{})
        << "a work file or a backup was left";
  }
}

}  // namespace
}  // namespace talmera
