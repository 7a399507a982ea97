/*
 * Runs one command from its arguments to its exit code. RunCommandLine first reads what stands
 * before the command, then parses the whole line, finds the data files through LocatePaths and
 * calls the command's run from a table. A run answers with nothing for success or with a Failure,
 * whose message becomes one line on standard error and whose code ends the program. The From...
 * functions turn read, journal and pass results into such Failures, so the exit codes are chosen
 * here. The rest is text and flag formatting for output; Bar depends on the locale that
 * RunCommandLine sets first.
 */
#include "cli/cli.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "cli/entry.h"
#include "cli/help.h"
#include "cli/journal_context.h"
#include "cli/output.h"
#include "cli/subcommands.h"
#include "engine/own_names.h"
#include "engine/pass_words.h"
#include "model/flags.h"
#include "platform/ending_signals.h"
#include "platform/io_failure.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

constexpr std::string_view WhereToRun =
    "run talmera in the BBS's main directory, or give --bbs DIR or --users FILE";

// LocatePaths runs its name clash check only for these commands, so a new command that writes the
// files has to be listed here to get it.
bool Writes(Subcommand command) {
  return command == Subcommand::Apply || command == Subcommand::Restore ||
         command == Subcommand::Undo;
}

/// The paths of the user files: from QUENDRIX.DAT in DIR (or the current directory), or
/// beside the user file named directly.
std::variant<DataPaths, Failure> LocatePaths(const CommandLine& line) {
  // A user file named directly settles everything: QUENDRIX.DAT is not read and the current
  // directory stays as it is.
  if (line.usersFile) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::absolute(*line.usersFile, error);
    if (error) {
      return Failure{ExitNoInput, EscapedForMessage(*line.usersFile) + ": " + error.message()};
    }
    // Works on the text alone, without following links: from /srv/door, "../bbs/./USERS" has
    // become "/srv/door/../bbs/./USERS" and is now "/srv/bbs/USERS".
    file = file.lexically_normal();
    // The file as it is named on the disk, whatever case it was given in.
    const std::string users = AsNamedOnDisk(file.string());
    // Checked after the lookup on the disk, so that the name tested is the one the paths are built
    // from.
    if (!UsableAsUserFileName(users)) {
      return Failure{ExitNoInput, EscapedForMessage(users) +
                                      ": a user file's path may hold no control characters"};
    }
    DataPaths paths = DataPathsBeside(users);
    if (Writes(line.command)) {
      if (const auto clash = FindNameClash(paths)) {
        return Failure{ExitUsage,
                       EscapedForMessage(users) + ": " + EscapedForMessage(NameClashText(*clash))};
      }
    }
    return paths;
  }
  if (line.bbsDir) {
    // Has to come before ReadDataPaths, which is given no directory and reads from the current
    // one.
    if (const auto error = EnterBbsDirectory(*line.bbsDir)) {
      return Failure{ExitNoInput, EscapedForMessage(*line.bbsDir) + ": " + std::strerror(*error)};
    }
  }
  auto paths = ReadDataPaths();
  if (auto* failure = std::get_if<ReadFailure>(&paths)) {
    Failure read = FromReadFailure(*failure);
    // Only a missing file gets the advice on where to run; with any other problem the file was
    // found, and the advice would mislead.
    if (failure->problem == ReadProblem::Missing) read.message += "; " + std::string(WhereToRun);
    return read;
  }
  return std::get<DataPaths>(paths);
}

}  // namespace

// The program's own codes are picked out first, because strerror knows only the system's error
// numbers and would have no fitting text for them.
std::string IoReason(int error) {
  switch (error) {
    case ErrorShortRead:
      return "a record read came back short";
    case ErrorShortWrite:
      return "a record was written short (is the disk full?)";
    case ErrorFileNotOpen:
      return "a file was not open";
    default:
      return std::strerror(error);
  }
}

namespace {

/// The exit code of each way a file could not be read; the compiler names one added without.
int ExitCodeOf(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::Missing:
    case ReadProblem::Unreadable:
    case ReadProblem::NotRegular:
      return ExitNoInput;
    case ReadProblem::PartialRecord:
    case ReadProblem::ShortRecord:
      return ExitDataError;
    case ReadProblem::ReadFailed:
      // Leaves the switch instead of returning, so the return below also answers for a value
      // outside the enumerators.
      break;
  }
  return ExitIoError;
}

}  // namespace

Failure FromReadFailure(const ReadFailure& failure) {
  return Failure{ExitCodeOf(failure.problem),
                 EscapedForMessage(failure.file) + ": " + failure.reason};
}

Failure FromJournalReadFailure(const JournalReadFailure& failure) {
  // A journal that could not be opened counts as missing input; one that failed later, while being
  // read, counts as an I/O error.
  return Failure{failure.atOpen ? ExitNoInput : ExitIoError,
                 EscapedForMessage(failure.file) + ": " + failure.reason};
}

// Each status gets an exit code and a message that says whether the user file was replaced.
// ExitTryAgain is given only where it was not, so that running the command again starts from the
// same file. usersPath has to be the plain path, not an escaped one, because the paths of the new
// file and the backup are derived from it.
Failure FromPassOutcome(const PassOutcome& outcome, const std::string& usersPath) {
  // Every name in these messages is shown escaped; the holders and the owner come so.
  const std::string usersShownName = EscapedForMessage(usersPath);
  // Only the first problem is reported, since a failure is one line; the fallback stands in when
  // the pass recorded none.
  const auto firstProblem = [&](const std::string& fallback) {
    if (outcome.problems.empty()) return fallback;
    const FileProblem& problem = outcome.problems.front();
    return EscapedForMessage(problem.file) + ": " + problem.reason;
  };
  const std::string holders = HoldersText(outcome.holders);
  switch (outcome.status) {
    case PassStatus::Written:
      // A Failure with ExitDone and no message is how success is told here; RunCommandLine prints
      // nothing for an empty message.
      return Failure{ExitDone, ""};
    case PassStatus::Locked:
      return Failure{ExitTryAgain, usersShownName +
                                       ": being rewritten by another program; nothing was "
                                       "changed; try again"};
    case PassStatus::FileLocked:
      return Failure{ExitTryAgain, usersShownName + " is locked by " + holders +
                                       "; try again when it has finished"};
    case PassStatus::OpenForWriting:
      return Failure{ExitTryAgain, usersShownName + " is open for writing in " + holders +
                                       "; a replace now would lose what it writes there"};
    case PassStatus::HardLinked:
      return Failure{ExitDataError, usersShownName + " has " + std::to_string(outcome.links) +
                                        " names (hard links); a replace would leave the others "
                                        "with the old records"};
    case PassStatus::LinkRefused:
      return Failure{ExitNoPermission,
                     (outcome.link ? LinkRefusedText(*outcome.link) : usersShownName) +
                         "; nothing was changed"};
    case PassStatus::OwnerNotKept:
      return Failure{ExitNoPermission, usersShownName + " belongs to " + outcome.owner +
                                           "; the new file could not be given that owner and "
                                           "group; " +
                                           OwnerAdvice(outcome)};
    case PassStatus::AccessNotKept:
      return Failure{ExitNoPermission, usersShownName + ": " + outcome.accessNotKept +
                                           "; it was not replaced; " + std::string(InPlaceAdvice)};
    case PassStatus::OpenFailed: {
      // The first problem decides between three cases: the work file could not be made, the
      // directory could not be locked, or, with no problem recorded or one of another kind, the
      // user file itself could not be opened.
      const bool workFile = !outcome.problems.empty() &&
                            outcome.problems.front().which == FileProblem::Which::WorkFile;
      const bool directory = !outcome.problems.empty() &&
                             outcome.problems.front().which == FileProblem::Which::DataDirectory;
      if (directory) {
        const int error = outcome.problems.front().error;
        // A refused permission will not pass by waiting, so only other errors suggest another try.
        return Failure{error == EACCES || error == EPERM ? ExitNoPermission : ExitTryAgain,
                       firstProblem("") +
                           "; the data directory cannot be locked, so nothing "
                           "was changed"};
      }
      return Failure{workFile ? ExitCannotCreate : ExitNoInput,
                     firstProblem(usersShownName + ": cannot be opened")};
    }
    case PassStatus::NoSpace:
      return Failure{ExitIoError,
                     firstProblem("no space for the new user file") + "; nothing was changed"};
    case PassStatus::Cancelled:
      return Failure{ExitTryAgain, usersShownName +
                                       ": the write was called off; it was not "
                                       "replaced"};
    case PassStatus::BackupFailed: {
      const BackupOutcome& backup = outcome.backup;
      const std::string notWritten = "; nothing was written";
      switch (backup.fault) {
        case BackupFault::NotRegular:
          return Failure{ExitCannotCreate, EscapedForMessage(backup.file) +
                                               ": exists and is not a regular file" + notWritten};
        case BackupFault::CopyFailed: {
          // A full disk or a failing one is an I/O failure; anything else keeps the file
          // from being made at all.
          const bool io = IsDiskFull(backup.error) || backup.error == EIO;
          return Failure{io ? ExitIoError : ExitCannotCreate,
                         EscapedForMessage(backup.file) + ": the backup failed: " + backup.reason +
                             notWritten};
        }
        case BackupFault::Differs:
        // The command processor's faults: the command line's backup never runs one.
        case BackupFault::None:
        case BackupFault::NotStarted:
        case BackupFault::Failed:
        case BackupFault::Unpassable:
          // Leaves the inner switch only; the return after it reports a copy that differs from the
          // user file.
          break;
      }
      return Failure{ExitIoError, EscapedForMessage(backup.file) +
                                      ": the backup is not identical to " + usersShownName +
                                      notWritten};
    }
    case PassStatus::OpenedMeanwhile:
      return Failure{ExitTryAgain, usersShownName +
                                       ": opened by another program during the write; it was "
                                       "NOT replaced"};
    case PassStatus::Suspended:
      return Failure{ExitTryAgain, usersShownName +
                                       ": the write was given up when the program was stopped; "
                                       "it was NOT replaced"};
    case PassStatus::ChangedMeanwhile:
      // When the size changed, the message says how; otherwise the change was seen some other way
      // and only the fact is told.
      if (outcome.sizeChange) {
        return Failure{ExitTryAgain, usersShownName +
                                         ": changed by another program during the pass; " +
                                         SizeChangeText(*outcome.sizeChange) +
                                         "; it was not replaced; try again"};
      }
      return Failure{ExitTryAgain, usersShownName +
                                       ": changed by another program during the pass, so it "
                                       "was not replaced; try again"};
    case PassStatus::WorkFileReplaced:
      return Failure{ExitTryAgain,
                     EscapedForMessage(ShownPath(DataPathsBeside(usersPath).newUsersPath)) +
                         " was replaced by another program during the pass, so " + usersShownName +
                         " was not replaced; try again"};
    case PassStatus::ReplacedButOpened:
      // Not ExitTryAgain: the new file is already in place, and a second run would not bring back
      // what went into the old one.
      return Failure{ExitIoError, usersShownName + " was replaced, but " + holders +
                                      " opened it for writing during the replace and may have "
                                      "written to the old file"};
    case PassStatus::OtherFileRenamed:
      return Failure{ExitIoError,
                     EscapedForMessage(ShownPath(DataPathsBeside(usersPath).newUsersPath)) +
                         " was replaced by another program just before the rename (this file "
                         "system cannot exchange names), so " +
                         usersShownName + " is now that program's file, not the new one"};
    // Nothing had to be written, or nothing was meant to be, so both end like a finished write.
    case PassStatus::Unchanged:
    case PassStatus::DryRun:
      return Failure{ExitDone, ""};
    case PassStatus::JournalFailed:
      return FromJournalError(outcome.journalError, DataPathsBeside(usersPath));
    case PassStatus::BackupNotAsLeft: {
      const DataPaths beside = DataPathsBeside(usersPath);
      return Failure{ExitDataError, EscapedForMessage(ShownPath(BackupPath(beside))) +
                                        " is no longer the file that the restore left there; "
                                        "nothing was changed"};
    }
    case PassStatus::NotWholeRecords:
      return Failure{ExitDataError, usersShownName + ": " + std::to_string(outcome.bytes) +
                                        " bytes are not whole records of " +
                                        std::to_string(UserRecordSize) +
                                        " bytes; nothing was changed"};
    case PassStatus::Immutable:
      return Failure{ExitNoPermission, usersShownName + " is " + outcome.attribute +
                                           " (chattr); nothing can be written in it, so "
                                           "nothing was changed"};
    case PassStatus::IoFailed:
      // IoFailed has no return of its own; the one below adds the reason and the place where the
      // pass failed.
      break;
  }
  return Failure{ExitIoError, usersShownName + ": " + IoReason(outcome.failure.error) + " (at " +
                                  SiteText(outcome.failure.site) + "); it was not replaced"};
}

// "/srv/bbs/USERS" gives "USERS", a path without a slash comes back whole, and one that ends in a
// slash gives an empty name.
std::string FileNameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// Counts bytes, not screen cells, and never cuts: "ab" at width 5 gains three spaces, while a text
// of 7 bytes stays as it is.
std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

// The value starts at the column, or one space after a name that reaches it. With column 12, a
// 5-byte name is padded to 12, and a 12-byte name to 13, so name and value never run together.
std::string Row(std::string_view name, const std::string& value, std::size_t column) {
  return Padded(name, column > name.size() ? column : name.size() + 1) + value + "\n";
}

std::string UnchangedText(const std::string& hostPath) {
  return "No record would change; " + EscapedForMessage(FileNameOf(hostPath)) +
         " was left as it is.";
}

// Place i of the set belongs to row i of ArFlags, while the element looked up in the record comes
// from that row. Whoever reads the set has to go by the table's order, not by element numbers.
ArSet ArFlagsOfRecord(const UserRecord& record) {
  ArSet set{};
  for (std::size_t i = 0; i < ArFlags.size(); ++i) {
    set[i] = HasElement(record, ArFlagsField, ArFlags[i].element) ? 1 : 0;
  }
  return set;
}

// Ordered by the rows of AcFlags, in the same way as ArFlagsOfRecord.
AcSet AcFlagsOfRecord(const UserRecord& record) {
  AcSet set{};
  for (std::size_t i = 0; i < AcFlags.size(); ++i) {
    set[i] = HasElement(record, AcFlagsField, AcFlags[i].element) ? 1 : 0;
  }
  return set;
}

// Tells the user's character set only after setlocale has run; before that the program is in the
// "C" locale, whatever the environment says.
bool Utf8Output() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The result always fills width cells, so that what follows lines up. With share 0.33 and width
// 10, 26.4 rounds to 26 eighths: three full blocks, one of two eighths and six spaces, or "###"
// and seven spaces without UTF-8.
std::string Bar(double share, int width) {
  // Keeps the filled part within the width; a share above 1 would make the count of spaces
  // negative, and the cast to size_t would turn that into a huge number.
  share = std::clamp(share, 0.0, 1.0);
  const int eighths = static_cast<int>(std::lround(share * width * 8));
  std::string bar;
  if (!Utf8Output()) {
    // Rounds to the nearest whole cell, a half upwards: 27 eighths give 3 cells, 28 give 4. A full
    // share gives exactly width.
    const int full = (eighths + 4) / 8;
    bar.append(static_cast<std::size_t>(full), '#');
    bar.append(static_cast<std::size_t>(width - full), ' ');
    return bar;
  }
  // U+2588 FULL BLOCK, then U+2589..U+258F for seven to one eighths.
  static constexpr std::array<std::string_view, 8> Partial = {
      "", "\u258F", "\u258E", "\u258D", "\u258C", "\u258B", "\u258A", "\u2589"};
  const int full = eighths / 8;
  for (int i = 0; i < full; ++i) bar += "\u2588";
  // Cells are counted apart because bar.size() counts bytes, and each block character takes three
  // in UTF-8.
  int used = full;
  // A full share leaves no remainder, so the extra cell is added only while there is still room
  // for it.
  if (eighths % 8 != 0) {
    bar += Partial[static_cast<std::size_t>(eighths % 8)];
    ++used;
  }
  bar.append(static_cast<std::size_t>(width - used), ' ');
  return bar;
}

int RunCommandLine(std::span<const char* const> args) {
  (void)std::setlocale(LC_CTYPE, "");
  // A write past a file-size limit then fails with EFBIG, reported like a full disk.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  // A signal that ends the program removes the work file or backup copy it was making first.
  EndBySignalOnEndingSignals(OutputGoesToAPipe());
  const auto usage = [](const UsageError& error) {
    std::fprintf(stderr, "talmera: %s\n", error.message.c_str());
    return ExitUsage;
  };
  // This first reading goes only as far as the command word; it settles help, the version and
  // errors that come before a command.
  const auto request = ReadProgramRequest(args);
  if (const auto* error = std::get_if<UsageError>(&request)) return usage(*error);
  const ProgramRequest& program = std::get<ProgramRequest>(request);
  switch (program.kind) {
    case ProgramRequest::Kind::Help:
      Print(program.helpOf ? HelpText(*program.helpOf) : ProgramHelp());
      return FinishOutput(ExitDone);
    case ProgramRequest::Kind::Version:
      Print(VersionText());
      return FinishOutput(ExitDone);
    case ProgramRequest::Kind::Screens:
      // The screens are main's to start; asked to run them here is a usage error.
      return usage(UsageError{"no command given"});
    case ProgramRequest::Kind::Command:
      break;
  }

  // Reads the same arguments again from the start, now with the command's own options and
  // operands.
  auto parsed = ParseCommandLine(args);
  if (auto* error = std::get_if<UsageError>(&parsed)) return usage(*error);
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.help) {
    Print(HelpText(line.command));
    return FinishOutput(ExitDone);
  }

  using Run = Outcome (*)(const CommandLine&, const DataPaths&);
  // Indexed by the value of Subcommand, so the entries have to stand in the enum's order. The
  // assertion below checks only their number: two entries swapped would compile and run the wrong
  // command.
  static constexpr auto Runs = std::to_array<Run>(
      {&RunList, &RunSummary, &RunApply, &RunRestore, &RunLog, &RunDiff, &RunStatus, &RunUndo});
  static_assert(Runs.size() == SubcommandCount, "every subcommand has its run");
  CommandLine located = line;
  // The files diff names are where they were named, whatever directory --bbs makes current;
  // two of them need no QUENDRIX.DAT at all.
  for (std::string& file : located.operands) {
    if (line.command != Subcommand::Diff) break;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    // If the absolute path cannot be found, the name stays as given, and opening it reports the
    // problem.
    if (!error) file = absolute.lexically_normal().string();
  }
  const bool twoFiles = line.command == Subcommand::Diff && line.operands.size() == 2;
  // With two operands RunDiff takes both names from them and does not look at the paths, so empty
  // ones will do.
  auto paths = twoFiles ? std::variant<DataPaths, Failure>(DataPaths{}) : LocatePaths(located);
  Outcome outcome;
  if (auto* failure = std::get_if<Failure>(&paths)) {
    // A failure to find the files leaves by the same way as one from the run itself.
    outcome = *failure;
  } else {
    outcome = Runs[static_cast<std::size_t>(line.command)](located, std::get<DataPaths>(paths));
  }
  if (!outcome) return FinishOutput(ExitDone);
  // A code can come without a message: RunDiff returns ExitDiffers with an empty one when it has
  // printed differences, and that is no error to report.
  if (!outcome->message.empty()) std::fprintf(stderr, "talmera: %s\n", outcome->message.c_str());
  return FinishOutput(outcome->exitCode);
}

}  // namespace talmera::cli
