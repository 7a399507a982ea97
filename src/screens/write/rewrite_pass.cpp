#include "screens/write/rewrite_pass.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pass.h"
#include "engine/pass_words.h"
#include "engine/unseen_writers.h"
#include "model/change_rules.h"
#include "screens/kit/prompts.h"
#include "screens/write/backup.h"
#include "screens/write/confirm_write.h"

namespace talmera {

namespace {

constexpr std::string_view PassTitle = "USER FILE MODIFICATION IN PROCESS";
constexpr std::string_view ProgressText = "Processing user #";
// "Processing user #" is drawn at most about 30 times a second, the clock looked at once in
// this many records; a console that is drawn for every record costs more than the copy.
constexpr auto ProgressInterval = std::chrono::milliseconds(33);
constexpr int64_t RecordsBetweenLooks = 256;
constexpr std::string_view OpenFailedText =
    "Error occured while opening USERS.DAT or USERS.NEW files";
constexpr std::string_view ChangedMeanwhileText =
    "USERS.DAT was changed by another program meanwhile; it was NOT replaced.";
constexpr std::string_view OtherFileRenamedText =
    "USERS.NEW was replaced by another program; USERS.DAT is now ITS file.";
constexpr std::string_view WorkFileReplacedText =
    "USERS.NEW was replaced by another program; USERS.DAT was NOT replaced.";
constexpr std::string_view LockedText =
    "USERS.DAT is being rewritten by another program; try again when it has finished.";
constexpr std::string_view OpenedMeanwhileText =
    "USERS.DAT was opened by another program during the write; it was NOT replaced.";
constexpr std::string_view SuspendedText =
    "The write was given up when the program was stopped; USERS.DAT was NOT replaced.";
constexpr std::string_view BackupFailedText =
    "The backup copy could NOT be made; USERS.DAT was NOT replaced.";
constexpr std::string_view LockedByLine = "Try again when it has finished.";
constexpr std::string_view OpenForWritingLine =
    "A replace now would lose what it writes there. Close it, then write again.";
constexpr std::string_view InPlaceLine =
    "From a shell, talmera apply --in-place can write beside it.";
constexpr std::string_view PressAKey = "Press a key.";
constexpr std::string_view JournalName = "USERS.JNL: ";
constexpr std::string_view NotReplacedLine = "USERS.DAT was NOT replaced.";

/// The lines under the open failure's heading that say why the write cannot go ahead, for
/// a pass that found someone else at the file rather than a file it could not open.
std::vector<std::string> RefusalLines(const PassOutcome& outcome) {
  switch (outcome.status) {
    case PassStatus::Locked:
      return {std::string(LockedText)};
    case PassStatus::FileLocked:
      return {"USERS.DAT is locked by " + HoldersText(outcome.holders) + ".",
              std::string(LockedByLine)};
    case PassStatus::OpenForWriting:
      return {"USERS.DAT is open for writing in " + HoldersText(outcome.holders) + ".",
              std::string(OpenForWritingLine), std::string(InPlaceLine)};
    case PassStatus::HardLinked:
      return {"USERS.DAT has " + std::to_string(outcome.links) +
              " names (hard links); a replace would leave the others with the old records."};
    case PassStatus::LinkRefused:
      return {outcome.link ? LinkRefusedText(*outcome.link) + "." : std::string()};
    case PassStatus::OwnerNotKept: {
      return {"USERS.DAT belongs to " + outcome.owner +
              "; the new file could not be given that owner and group. " +
              SentenceStart(OwnerAdvice(outcome)) + "."};
    }
    case PassStatus::AccessNotKept:
      return {outcome.accessNotKept, std::string(NotReplacedLine),
              std::string(InPlaceAdvice) + "."};
    case PassStatus::JournalFailed:
      return {std::string(JournalName) + outcome.journalError.reason, std::string(NotReplacedLine)};
    default:
      return {};
  }
}

/// "USERS.DAT was replaced, but NAME (pid N) opened it ..." for a replace that someone may
/// have written past.
std::string ReplacedButOpenedText(const PassOutcome& outcome) {
  return "USERS.DAT was replaced, but " + HoldersText(outcome.holders) +
         " opened it for writing during the replace and may have written to the old file.";
}

/// "Processing user #N" for the record the pass has reached (the first, record 0, is not
/// shown): the first number at once, then at most once a ProgressInterval, and the last one
/// reached always, by Finish. The console hears from it once in RecordsBetweenLooks records
/// whether or not it draws.
class ProgressLine {
 public:
  explicit ProgressLine(Console& console) : console_(console) {}

  /// The pass has reached record `recordNumber`.
  void Reached(int64_t recordNumber) {
    if (recordNumber == 0) return;
    reached_ = recordNumber;
    if (shown_ != 0 && recordNumber % RecordsBetweenLooks != 0) return;
    const Clock::time_point now = Clock::now();
    if (shown_ != 0 && now < nextDraw_) {
      // The break key is noticed at the console, as in every record's drawing before.
      console_.KeepUp();
      return;
    }
    nextDraw_ = now + ProgressInterval;
    Draw();
  }
  /// The last number reached, where another is shown; the cursor stays after it.
  void Finish() {
    if (reached_ != shown_) Draw();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Draw() {
    WriteAt(console_, 30, 12, ProgressText);
    console_.WriteNumber(reached_);
    shown_ = reached_;
  }

  Console& console_;
  int64_t reached_ = 0;
  int64_t shown_ = 0;
  Clock::time_point nextDraw_;
};

/// A host path as the PC screen can show it; bytes that are not UTF-8 are shown as they are.
std::string Displayable(const std::string& hostPath) {
  return CellBytesOf(hostPath).value_or(hostPath);
}

/// "<name>: <reason>" and a line end, for a file that could not be opened.
void WriteOpenFailure(Console& console, const FileProblem& problem) {
  const std::string where = Displayable(problem.file);
  // One console write takes at most 255 characters: a long path goes in pieces, so that
  // neither its end nor the reason is cut off.
  for (std::size_t at = 0; at < where.size(); at += 255) {
    console.WriteText(std::string_view(where).substr(at, 255));
  }
  console.WriteText(": " + problem.reason);
  console.WriteLineEnd();
}

/// The open failure at the cursor: the message, a line for each file that failed (or why
/// the write cannot go ahead), "Press a key.", and the key.
void ReportOpenFailure(Console& console, const PassOutcome& outcome) {
  console.WriteText(OpenFailedText);
  console.WriteLineEnd();
  for (const std::string& line : RefusalLines(outcome)) {
    console.WriteText(Displayable(line));
    console.WriteLineEnd();
  }
  for (const FileProblem& problem : outcome.problems) WriteOpenFailure(console, problem);
  console.WriteLineEnd();
  console.WriteText(PressAKey);
  WaitForKey(console);
}

/// "It held 300,000 records when the pass began; it is now 0 bytes.": how another program
/// changed USERS.DAT's size under the pass.
std::string SizeChangeLine(const SizeChange& change) {
  return SentenceStart(SizeChangeText(change) + ".");
}

/// Why the new file did not take USERS.DAT's place (and a line below it that says more,
/// when there is one), and a key awaited. A line too long to stand two columns in starts at
/// the window's edge.
void ReportNotReplaced(Console& console, std::string_view why, std::string_view more = {}) {
  console.SetTextColour(ErrorColour);
  WriteAt(console, static_cast<int>(why.size()) + 2 <= ScreenColumns - 2 ? 3 : 1, 14, why);
  if (!more.empty()) {
    WriteAt(console, static_cast<int>(more.size()) + 2 <= ScreenColumns - 2 ? 3 : 1, 15, more);
  }
  console.SetTextColour(WhiteColour);
  WriteAt(console, 3, 16, PressAKey);
  WaitForKey(console);
}

}  // namespace

void RewriteUserFile(Console& console, RunState& run, PendingChanges pending,
                     const DataPaths& paths) {
  const std::string unseenOn = Displayable(WritersUnseenOn(paths).value_or(""));
  ConfirmWrite(console, pending, run.writeConfirmed, run.includeSysop, run.makeBackup, unseenOn);
  if (run.writeConfirmed == 0) return;

  console.ClearWindow();
  console.SetTextColour(TitleColour);
  WriteAt(console, 22, 2, PassTitle);
  console.SetTextColour(WhiteColour);

  run.fatalError = 0;
  RecordSelection selection;
  selection.includeSysop = run.includeSysop == 1;
  PassSteps steps;
  // The backup comes once the pass knows that the write can go ahead.
  bool backupMade = false;
  if (run.makeBackup == 1) {
    steps.beforeRecords = [&] { return BackupUserFile(console, paths, &backupMade); };
    steps.roomForBackup = true;
  }
  // A write that changes a record is put on record; "" stands for USERS.DA!, made.
  steps.journal = [&] {
    return ScreensJournalContext(pending, run,
                                 backupMade ? std::optional<std::string>("") : std::nullopt);
  };
  ProgressLine progress(console);
  const PassOutcome outcome = RunRewritePass(
      paths, CompileChanges(pending), selection,
      [&](int64_t recordNumber, int64_t) { progress.Reached(recordNumber); }, steps);
  progress.Finish();
  switch (outcome.status) {
    case PassStatus::Written:
      run.changesWritten = 1;
      return;
    case PassStatus::ReplacedButOpened:
      run.changesWritten = 1;
      ReportNotReplaced(console, Displayable(ReplacedButOpenedText(outcome)));
      return;
    case PassStatus::Locked:
    case PassStatus::FileLocked:
    case PassStatus::OpenForWriting:
    case PassStatus::HardLinked:
    case PassStatus::LinkRefused:
    case PassStatus::OwnerNotKept:
    case PassStatus::AccessNotKept:
    case PassStatus::OpenFailed:
    case PassStatus::NoSpace:
      run.fatalError = 1;
      ReportOpenFailure(console, outcome);
      return;
    case PassStatus::JournalFailed:
      // Nothing was replaced: back to the menu, the changes still pending. The records were
      // counted by then, so the form starts on the line below the count.
      console.WriteLineEnd();
      ReportOpenFailure(console, outcome);
      return;
    case PassStatus::Cancelled:
    case PassStatus::Unchanged:        // not asked of the screens' pass
    case PassStatus::DryRun:           // nor this
    case PassStatus::BackupNotAsLeft:  // a restore's alone
    case PassStatus::NotWholeRecords:  // a write in place's alone
    case PassStatus::Immutable:        // and this
      return;
    case PassStatus::OpenedMeanwhile:
      ReportNotReplaced(console, OpenedMeanwhileText);
      return;
    case PassStatus::Suspended:
      ReportNotReplaced(console, SuspendedText);
      return;
    case PassStatus::BackupFailed:
      ReportNotReplaced(console, BackupFailedText);
      return;
    case PassStatus::ChangedMeanwhile:
      ReportNotReplaced(console, ChangedMeanwhileText,
                        outcome.sizeChange ? SizeChangeLine(*outcome.sizeChange) : "");
      return;
    case PassStatus::WorkFileReplaced:
      ReportNotReplaced(console, WorkFileReplacedText);
      return;
    case PassStatus::OtherFileRenamed:
      ReportNotReplaced(console, OtherFileRenamedText);
      return;
    case PassStatus::IoFailed:
      IoFailureStop(outcome.failure.error, outcome.failure.site);
  }
}

}  // namespace talmera
