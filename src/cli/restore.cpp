// `talmera restore`: USERS.DAT replaced by a copy of USERS.DA!, or made again from it when it
// is missing; asked for first on a terminal. A backup that would wipe the users or drop some
// of them is refused or asked about first.
#include "cli/restore.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/journal_context.h"
#include "cli/output.h"
#include "cli/subcommands.h"
#include "cli/unseen_writers.h"
#include "cli/wait.h"
#include "engine/restore_missing.h"
#include "platform/ascii.h"
#include "platform/terminal_width.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

bool IsYes(std::string answer) {
  while (!answer.empty() &&
         (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) {
    answer.pop_back();
  }
  answer = AsciiLower(answer);
  return answer == "y" || answer == "yes";
}

std::string RecordsText(int64_t records) { return std::to_string(records) + " records"; }

/// What a restore would do to the user file, as the question and the checks see it.
struct Plan {
  std::string usersPath;   // host path, as it stands
  std::string usersShown;  // the host path as messages show it (escaped)
  std::string usersName;   // "USERS.DAT", as messages show it
  std::string backupName;  // "USERS.DA!", as messages show it
  int64_t backupRecords = 0;
  bool usersMissing = false;
  std::optional<int64_t> usersRecords;  // when the user file could be read
  std::string usersProblem;             // why it could not
  std::optional<int64_t> usersModifiedNs;
  std::optional<int64_t> backupModifiedNs;
  std::optional<int64_t> recordsDiffering;  // records whose bytes differ, or that one file lacks

  int64_t RecordsLost() const {
    return usersRecords && *usersRecords > backupRecords ? *usersRecords - backupRecords : 0;
  }
  /// "USERS.DA! has 3 records, USERS.DAT 25: 22 users would be lost"
  std::string LossText() const {
    return backupName + " has " + RecordsText(backupRecords) + ", " + usersName + " " +
           std::to_string(*usersRecords) + ": " + std::to_string(RecordsLost()) +
           " users would be lost";
  }
  std::string Question() const {
    if (usersMissing) {
      return usersName + " is missing; create it from " + backupName + " (" +
             RecordsText(backupRecords) + ")?";
    }
    return "Replace " + usersName + " (" +
           (usersRecords ? RecordsText(*usersRecords) : usersProblem) + ") with " + backupName +
           " (" + RecordsText(backupRecords) + ")?";
  }
  /// The lines before the question: both files' records and times, and how many records
  /// differ.
  std::string Facts() const {
    const auto fileLine = [](const std::string& name, const std::optional<int64_t>& records,
                             const std::optional<int64_t>& modifiedNs) {
      std::string text =
          name + ": " + (records ? RecordsText(*records) : std::string("unreadable"));
      if (modifiedNs) text += ", modified " + TimeText(*modifiedNs, false);
      return text + "\n";
    };
    std::string text = fileLine(usersName, usersRecords, usersModifiedNs) +
                       fileLine(backupName, backupRecords, backupModifiedNs);
    if (recordsDiffering) {
      text += std::to_string(*recordsDiffering) +
              (*recordsDiffering == 1 ? " record differs" : " records differ") + ".\n";
    }
    return text;
  }
};

/// The records in which the two files differ, or that only one of them has.
std::optional<int64_t> RecordsDiffering(const DataPaths& paths) {
  int64_t differing = 0;
  const auto failure = ScanUserFilePair(BackupPath(paths), paths.usersPath,
                                        [&](int64_t, const UserRecord* a, const UserRecord* b) {
                                          if (a == nullptr || b == nullptr || *a != *b) ++differing;
                                        });
  if (failure) return std::nullopt;
  return differing;
}

/// The backup checked and the plan made; a failure when the backup cannot be restored.
std::variant<Plan, Failure> MakePlan(const DataPaths& paths) {
  const std::string backupPath = ShownPath(BackupPath(paths));
  const std::string backupShown = EscapedForMessage(backupPath);
  const auto backup = InspectUserFile(BackupPath(paths));
  if (const auto* failure = std::get_if<ReadFailure>(&backup)) return FromReadFailure(*failure);
  // As apply never writes a backup through a link, restore never reads one through a link.
  if (!FreeOrRegular(BackupPath(paths))) {
    return Failure{ExitNoInput, backupShown +
                                    ": a symbolic link, not a regular file; a backup "
                                    "is restored only from a file of its own"};
  }
  Plan plan;
  plan.backupRecords = std::get<UserFileFacts>(backup).records;
  plan.backupModifiedNs = std::get<UserFileFacts>(backup).modifiedNs;
  plan.backupName = EscapedForMessage(FileNameOf(backupPath));
  plan.usersPath = ShownPath(paths.usersPath);
  plan.usersShown = EscapedForMessage(plan.usersPath);
  plan.usersName = EscapedForMessage(FileNameOf(plan.usersPath));
  if (plan.backupRecords == 0) {
    return Failure{ExitDataError, backupShown + ": holds no records; restoring it would leave " +
                                      plan.usersName + " without users, so nothing was restored"};
  }
  // USERS.DAT may be missing or damaged: that is what a restore is for.
  const auto users = InspectUserFile(paths.usersPath);
  if (const auto* facts = std::get_if<UserFileFacts>(&users)) {
    plan.usersRecords = facts->records;
    plan.usersModifiedNs = facts->modifiedNs;
  } else {
    const ReadFailure& failure = std::get<ReadFailure>(users);
    plan.usersMissing = failure.problem == ReadProblem::Missing;
    plan.usersProblem = failure.reason;
  }
  return plan;
}

}  // namespace

Outcome NoTerminalToAsk(const std::string& command, const std::string& what) {
  if (IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO)) return std::nullopt;
  return Failure{ExitUsage,
                 command + ": no terminal to ask on; pass --yes to " + what + " without asking"};
}

bool Confirmed(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  char answer[64];
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputs("\n", stderr);
    return false;
  }
  return IsYes(answer);
}

Outcome RunRestore(const CommandLine& line, const DataPaths& paths) {
  return RestoreWithBackup(line, paths, RestoreRequest{});
}

Outcome RestoreWithBackup(const CommandLine& line, const DataPaths& paths,
                          const RestoreRequest& request) {
  auto made = MakePlan(paths);
  if (auto* failure = std::get_if<Failure>(&made)) return *failure;
  Plan& plan = std::get<Plan>(made);
  WarnOfUnseenWriters(paths);
  if (request.backupMustBe && plan.usersMissing) {
    return Failure{ExitDataError, plan.usersShown + ": missing; " + request.how +
                                      " swaps it with " + plan.backupName +
                                      ", so nothing was changed"};
  }

  if (line.yes) {
    if (plan.RecordsLost() > 0 && !line.force) {
      return Failure{ExitDataError, plan.LossText() + "; give --force to restore it anyway."};
    }
  } else {
    if (auto refused = NoTerminalToAsk(request.command, "replace " + plan.usersName)) {
      return refused;
    }
    if (!plan.usersMissing) {
      plan.recordsDiffering = RecordsDiffering(paths);
      std::fputs((request.preface + plan.Facts()).c_str(), stderr);
    }
    if (plan.RecordsLost() > 0) std::fprintf(stderr, "%s.\n", plan.LossText().c_str());
    if (!Confirmed(plan.Question())) {
      Print("Nothing restored: " + plan.usersName + " is as it was.\n");
      return std::nullopt;
    }
  }

  PassSteps steps;
  steps.journal = [&] {
    JournalContext context = RestoreJournalContext(std::nullopt);
    context.how = request.how;
    return context;
  };
  steps.backupMustBe = request.backupMustBe;
  const PassOutcome outcome = PassWithWaiting(line.waitSeconds, paths, [&] {
    return plan.usersMissing ? RestoreMissingUserFile(paths) : RestoreUserFile(paths, steps);
  });
  if (plan.usersMissing && outcome.status == PassStatus::ChangedMeanwhile) {
    return Failure{ExitTryAgain, plan.usersShown +
                                     ": appeared while it was being made from its backup; it "
                                     "was left as it is; try again"};
  }
  if (outcome.status != PassStatus::Written) return FromPassOutcome(outcome, plan.usersPath);
  WarnDoneLine(outcome, paths);
  NoteFileReplaced(FileNameOf(plan.usersPath));
  std::string said = plan.usersName + (plan.usersMissing ? " created from " : " restored from ") +
                     EscapedForMessage(ShownPath(BackupPath(paths))) + ": " +
                     RecordsText(outcome.recordsRead) + " in " +
                     EscapedForMessage(ShownPath(paths.usersPath)) + "\n";
  if (!plan.usersMissing) {
    said += outcome.exchanged
                ? "The replaced file is now " + plan.backupName + "; restore again to go back.\n"
                : "The replaced file was not kept: its names could not be exchanged here.\n";
  }
  if (outcome.journalId > 0) said += "Journal entry " + std::to_string(outcome.journalId) + ".\n";
  Print(said);
  return std::nullopt;
}

}  // namespace talmera::cli
