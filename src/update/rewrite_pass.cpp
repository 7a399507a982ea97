#include "update/rewrite_pass.h"

#include <string>
#include <string_view>

#include "engine/pass.h"
#include "model/change_rules.h"
#include "platform/cp437.h"
#include "screens/prompts.h"
#include "update/backup.h"
#include "update/confirm_write.h"

namespace talmera {

namespace {

constexpr std::string_view PassTitle = "USER FILE MODIFICATION IN PROCESS";
constexpr std::string_view ProgressText = "Processing user #";
constexpr std::string_view OpenFailedText =
    "Error occured while opening USERS.DAT or USERS.NEW files";
constexpr std::string_view ChangedMeanwhileText =
    "USERS.DAT was changed by another program meanwhile; it was NOT replaced.";
constexpr std::string_view WorkFileReplacedText =
    "USERS.NEW was replaced by another program; USERS.DAT was NOT replaced.";
constexpr std::string_view LockedText =
    "USERS.DAT is being rewritten by another program; try again when it has finished.";
constexpr std::string_view PressAKey = "Press a key.";

/// A host path as the PC screen can show it; bytes that are not UTF-8 are shown as they are.
std::string Displayable(const std::string& hostPath) {
  return Utf8ToCp437(hostPath).value_or(hostPath);
}

/// "<name>: <reason>" and a line end, for a file that could not be opened.
void WriteOpenFailure(Console& console, const FileProblem& problem) {
  const std::string where = Displayable(problem.shownName);
  // One console write takes at most 255 characters: a long path goes in pieces, so that
  // neither its end nor the reason is cut off.
  for (std::size_t at = 0; at < where.size(); at += 255) {
    console.WriteText(std::string_view(where).substr(at, 255));
  }
  console.WriteText(": " + problem.reason);
  console.WriteLineEnd();
}

/// The open failure at the cursor: the message, a line for each file that failed (or the
/// lock's line), "Press a key.", and the key.
void ReportOpenFailure(Console& console, const PassOutcome& outcome) {
  console.WriteText(OpenFailedText);
  console.WriteLineEnd();
  if (outcome.status == PassStatus::Locked) {
    console.WriteText(LockedText);
    console.WriteLineEnd();
  }
  for (const FileProblem& problem : outcome.problems) WriteOpenFailure(console, problem);
  console.WriteLineEnd();
  console.WriteText(PressAKey);
  WaitForKey(console);
}

/// Why the new file did not take USERS.DAT's place, and a key awaited.
void ReportNotReplaced(Console& console, std::string_view why) {
  console.SetTextColour(ErrorColour);
  WriteAt(console, 3, 14, why);
  console.SetTextColour(WhiteColour);
  WriteAt(console, 3, 16, PressAKey);
  WaitForKey(console);
}

}  // namespace

void RewriteUserFile(Console& console, RunState& run, PendingChanges pending,
                     const DataPaths& paths) {
  ConfirmWrite(console, pending, run.writeConfirmed, run.includeSysop, run.makeBackup);
  if (run.writeConfirmed == 0) return;

  console.ClearWindow();
  console.SetTextColour(TitleColour);
  WriteAt(console, 22, 2, PassTitle);
  console.SetTextColour(WhiteColour);
  if (run.makeBackup == 1 && !BackupUserFile(console, paths)) return;

  run.fatalError = 0;
  RecordSelection selection;
  selection.includeSysop = run.includeSysop == 1;
  const PassOutcome outcome =
      RunRewritePass(paths, CompileChanges(pending), selection, [&](int64_t recordNumber, int64_t) {
        if (recordNumber == 0) return;
        WriteAt(console, 30, 12, ProgressText);
        console.WriteNumber(recordNumber);
      });
  switch (outcome.status) {
    case PassStatus::Written:
      run.changesWritten = 1;
      return;
    case PassStatus::Locked:
    case PassStatus::OpenFailed:
    case PassStatus::NoSpace:
      run.fatalError = 1;
      ReportOpenFailure(console, outcome);
      return;
    case PassStatus::ChangedMeanwhile:
      ReportNotReplaced(console, ChangedMeanwhileText);
      return;
    case PassStatus::WorkFileReplaced:
      ReportNotReplaced(console, WorkFileReplacedText);
      return;
    case PassStatus::IoFailed:
      IoFailureStop(outcome.failure.error, outcome.failure.site);
  }
}

}  // namespace talmera
