// --wait tries a pass again only where nothing was changed and USERS.DAT was in another's
// hands; a replace that went through, a refusal that waiting cannot mend, or a failure ends it.
#include "cli/wait.h"

#include <gtest/gtest.h>

namespace talmera::cli {
namespace {

TEST(WaitTest, OnlyAPassGivenUpForAnotherProgramIsTriedAgain) {
  struct Case {
    PassStatus status;
    bool again;
  };
  const Case cases[] = {
      {PassStatus::Locked, true},
      {PassStatus::FileLocked, true},
      {PassStatus::OpenForWriting, true},
      {PassStatus::OpenedMeanwhile, true},
      {PassStatus::ChangedMeanwhile, true},
      {PassStatus::Written, false},
      {PassStatus::ReplacedButOpened, false},
      {PassStatus::HardLinked, false},
      {PassStatus::OwnerNotKept, false},
      {PassStatus::NoSpace, false},
      {PassStatus::Unchanged, false},
      {PassStatus::IoFailed, false},
  };
  for (const Case& c : cases) {
    PassOutcome outcome;
    outcome.status = c.status;
    EXPECT_EQ(WorthWaitingFor(outcome), c.again) << static_cast<int>(c.status);
  }
}

}  // namespace
}  // namespace talmera::cli
