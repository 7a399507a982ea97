// What the subcommands share: the failure that ends one (its exit code and message), the
// paths they work on, and the flags and settings a record holds.
#pragma once

#include <sysexits.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/options.h"
#include "engine/data_files.h"
#include "engine/journal_reader.h"
#include "engine/pass.h"
#include "engine/user_scan.h"
#include "model/data_paths.h"
#include "model/user_record.h"

namespace talmera::cli {

/// Exit codes, those of sysexits.h.
enum ExitCode : int {
  ExitDone = EX_OK,
  ExitDiffers = 1,  // diff: the files differ
  /// apply --in-place: written, but not every record holds the change (another program
  /// wrote over some, or they stayed changed or locked by others); never retried by --wait.
  ExitPartlyWritten = 3,
  ExitUsage = EX_USAGE,
  ExitDataError = EX_DATAERR,
  ExitNoInput = EX_NOINPUT,
  ExitCannotCreate = EX_CANTCREAT,
  ExitIoError = EX_IOERR,
  ExitTryAgain = EX_TEMPFAIL,
  ExitNoPermission = EX_NOPERM,
};

/// Why a subcommand ended early: the exit code and the line after "talmera: " (none when
/// the message is empty, as for diff's 1).
struct Failure {
  int exitCode = ExitIoError;
  std::string message;
};

/// The outcome of a subcommand: nothing when it did its work.
using Outcome = std::optional<Failure>;

/// A file that could not be read, as a failure (its name escaped): 66 when it is missing or
/// cannot be opened or is no regular file, 65 when its size is wrong, 74 when a read failed.
Failure FromReadFailure(const ReadFailure& failure);
/// A journal that could not be read, as a failure: 66 when it could not be opened, 74 when a
/// read of it failed.
Failure FromJournalReadFailure(const JournalReadFailure& failure);
/// A pass or restore that did not replace USERS.DAT, as a failure. `usersPath` is the user
/// file's host path as it stands; the message shows it, and every other name, escaped.
Failure FromPassOutcome(const PassOutcome& outcome, const std::string& usersPath);

/// Why a pass ended with an I/O failure, in words.
std::string IoReason(int error);

/// The last part of a host path: "NODE1.DAT" of "/srv/bbs/DATA/NODE1.DAT".
std::string FileNameOf(const std::string& hostPath);

/// The closing line of a write that changed nothing: "No record would change; USERS.DAT was
/// left as it is." (the file by its name, escaped).
std::string UnchangedText(const std::string& hostPath);

/// The flags a record holds, in the order of arSelected and acSelected.
ArSet ArFlagsOfRecord(const UserRecord& record);
AcSet AcFlagsOfRecord(const UserRecord& record);

/// `text` with spaces after it to `width` columns (as it is when it is as wide or wider).
std::string Padded(std::string_view text, std::size_t width);
/// One line of a text report: "Records read:" and its value, the value in `column` (or one
/// space after a longer name).
std::string Row(std::string_view name, const std::string& value, std::size_t column);

/// Whether text output may use the block characters (a UTF-8 locale).
bool Utf8Output();

/// A bar of `width` cells filled to `share` (0..1): block characters in a UTF-8 locale
/// (with eighths at the end), '#' elsewhere; the rest blank.
std::string Bar(double share, int width);

/// Writes text to standard output; a failure is kept for FinishOutput (cli/output.h).
void Print(const std::string& text);

/// A file time in local time: "2026-12-24 21:55:40 +0100" for text, RFC 3339
/// ("2026-12-24T21:55:40+01:00") for JSON.
std::string TimeText(int64_t timeNs, bool json);

Outcome RunList(const CommandLine& line, const DataPaths& paths);
Outcome RunSummary(const CommandLine& line, const DataPaths& paths);
Outcome RunApply(const CommandLine& line, const DataPaths& paths);
Outcome RunRestore(const CommandLine& line, const DataPaths& paths);
Outcome RunLog(const CommandLine& line, const DataPaths& paths);
Outcome RunDiff(const CommandLine& line, const DataPaths& paths);
Outcome RunStatus(const CommandLine& line, const DataPaths& paths);
Outcome RunUndo(const CommandLine& line, const DataPaths& paths);

}  // namespace talmera::cli
