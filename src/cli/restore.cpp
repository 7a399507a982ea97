// `talmera restore`: USERS.DAT replaced by a copy of USERS.DA!, asked for first on a terminal.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/output.h"
#include "cli/run.h"
#include "platform/ascii.h"

namespace talmera::cli {

namespace {

bool IsYes(std::string answer) {
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) {
    answer.pop_back();
  }
  answer = AsciiLower(answer);
  return answer == "y" || answer == "yes";
}

/// Asks on standard error and reads the answer from standard input.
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

std::string RecordsText(int64_t records) {
  return std::to_string(records) + " records";
}

}  // namespace

Outcome RunRestore(const CommandLine& line, const DataPaths& paths) {
  const auto backup = InspectUserFile(BackupPath(paths));
  if (const auto* failure = std::get_if<ReadFailure>(&backup)) return FromReadFailure(*failure);
  const UserFileFacts& backupFacts = std::get<UserFileFacts>(backup);

  // USERS.DAT may be missing or damaged: that is what a restore is for.
  const auto users = InspectUserFile(paths.usersPath);
  const std::string usersPath = ShownPath(paths.usersPath);

  if (!line.yes) {
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) {
      return Failure{ExitUsage,
                     "restore: no terminal to ask on; pass --yes to replace USERS.DAT without "
                     "asking"};
    }
    std::string question;
    if (const auto* facts = std::get_if<UserFileFacts>(&users)) {
      question = "Replace USERS.DAT (" + RecordsText(facts->records) + ") with USERS.DA! (" +
                 RecordsText(backupFacts.records) + ")?";
    } else {
      question = "Replace USERS.DAT (" + std::get<ReadFailure>(users).reason +
                 ") with USERS.DA! (" + RecordsText(backupFacts.records) + ")?";
    }
    if (!Confirmed(question)) {
      Print("Nothing restored: USERS.DAT is as it was.\n");
      return std::nullopt;
    }
  }

  const PassOutcome outcome = RestoreUserFile(paths);
  if (outcome.status != PassStatus::Written) return FromPassOutcome(outcome, usersPath);
  NoteFileReplaced(FileNameOf(usersPath));
  Print("USERS.DAT restored from " + backupFacts.hostPath + ": " + RecordsText(outcome.recordsRead) +
        " in " + ShownPath(paths.usersPath) + "\n");
  return std::nullopt;
}

}  // namespace talmera::cli
