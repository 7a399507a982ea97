/*
 * Turns the outcome of a write in place into words and a Failure for the commands to print or
 * return; nothing is printed here. The outcome's three lists of record numbers stay distinct:
 * overwritten records did receive the change and lost it again, while changedMeanwhile and locked
 * ones never got it.
 */
#include "cli/in_place_words.h"

#include <algorithm>

#include "engine/pass_words.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

/// "1 record was" or "N records were".
std::string RecordsWere(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " record was" : " records were");
}

}  // namespace

// Overwritten records are not included, since the write did reach them. The two lists are joined
// and then sorted to restore file order: {5, 20} and {17} give {5, 17, 20}.
std::vector<int64_t> RecordsLeft(const InPlaceOutcome& outcome) {
  std::vector<int64_t> left = outcome.changedMeanwhile;
  left.insert(left.end(), outcome.locked.begin(), outcome.locked.end());
  std::sort(left.begin(), left.end());
  return left;
}

std::string NumbersText(const std::vector<int64_t>& numbers) {
  std::string text;
  for (const int64_t number : numbers) text += (text.empty() ? "" : ", ") + std::to_string(number);
  return text;
}

std::string LaterWritesText(int64_t journalId) {
  return "A node can still write back a record it read before this change when its caller "
         "logs off; talmera log show " +
         std::to_string(journalId) + " --check finds such records later.";
}

// Each list that is not empty adds one finished line, so several can appear together, and an empty
// result means no problem to tell.
std::string InPlaceProblemsText(const InPlaceOutcome& outcome) {
  std::string text;
  if (!outcome.overwritten.empty()) {
    text +=
        RecordsWere(outcome.overwritten.size()) +
        " changed again by another program after this write: " + NumbersText(outcome.overwritten) +
        "; their values are that program's; run the same command again to change them\n";
  }
  if (!outcome.changedMeanwhile.empty()) {
    text += RecordsWere(outcome.changedMeanwhile.size()) +
            " left as they were, changed by another program each time this write came to "
            "them: " +
            NumbersText(outcome.changedMeanwhile) + "; run the same command again to change them\n";
  }
  // Unlike the two cases above, the advice is to wait, as a repeat can succeed only once the
  // holder lets go.
  if (!outcome.locked.empty()) {
    text += RecordsWere(outcome.locked.size()) + " left as they were, locked by " +
            HoldersText(outcome.lockHolders) + ": " + NumbersText(outcome.locked) +
            "; run the same command again when the lock is gone\n";
  }
  return text;
}

// Starts from the general words for the pass and replaces only the message, so the exit code
// chosen by FromPassOutcome is kept.
Failure InPlaceFailure(const InPlaceOutcome& outcome, const std::string& usersPath) {
  Failure failure = FromPassOutcome(outcome.pass, usersPath);
  // Only an I/O failure with a journal entry gets the longer message; an id of 0 is taken as no
  // entry, and then there is nothing for `log show` to name.
  if (outcome.pass.status != PassStatus::IoFailed || outcome.pass.journalId == 0) return failure;
  const IoFailure& io = outcome.pass.failure;
  // Some records may already hold the change at this point, so the message gives their count and
  // points to the entry that can tell which.
  failure.message = EscapedForMessage(usersPath) + ": " + IoReason(io.error) + " (at " +
                    SiteText(io.site) + "); " + std::to_string(outcome.recordsWritten) +
                    " records were written in place before it; talmera log show " +
                    std::to_string(outcome.pass.journalId) +
                    " --check tells which; run the same command again to finish";
  return failure;
}

}  // namespace talmera::cli
