// What the command line tells a journal entry of its write: how it was asked for (the
// subcommand and its arguments as given) and its filters in the journal's words.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "engine/journal_writer.h"
#include "model/journal_scan.h"

namespace talmera::cli {

/// The filters as the journal keeps them: the record range and the flags each names.
JournalFilters JournalFiltersOf(const RecordFilter& filter);

/// The words as given, each quoted for a shell where it needs it, one space apart:
/// "apply --ar give:V --ac 'take:*'".
std::string HowOfArguments(const std::vector<std::string>& arguments);

/// The context of an apply's entry: its arguments, changes, filters, the sysop's record, and
/// the backup made (its host path), if any.
JournalContext ApplyJournalContext(const CommandLine& line,
                                   const std::optional<std::string>& backupPath);

/// A journal that could not be written, as the command line ends for it: exit 74 and
/// "USERS.JNL: REASON; USERS.DAT was not replaced" (the files by their names).
Failure FromJournalError(const JournalError& error, const DataPaths& paths);

/// The journal beside the user file of `paths` read through, each entry handed to `take`
/// with its state (decoded with `detail`; with `recordsOf` only that entry keeps its records;
/// the last entry without its done line judged by the user file now only with `judgeLast`).
/// Damaged lines and a torn last line are skipped, and told on standard error unless
/// `quiet` (a second read of a journal already told). The journal's host path, or why it
/// could not be read.
std::variant<std::string, Failure> ScanJournal(const DataPaths& paths, JournalDetail detail,
                                               std::optional<int64_t> recordsOf, bool judgeLast,
                                               const std::function<void(ScannedEntry&&)>& take,
                                               bool quiet = false);

/// After a write whose entry could not be marked done: says so on standard error (the write
/// stands, and the entry is judged by its digests). Nothing otherwise.
void WarnDoneLine(const PassOutcome& outcome, const DataPaths& paths);

}  // namespace talmera::cli
