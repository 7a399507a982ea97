/*
 * Connects the command line with the journal in both directions. For a write, ApplyJournalContext
 * gathers what the entry is to say about the request; for reading, ScanJournal lets ReadJournalOf
 * feed a JournalScan, which hands entries to the caller's function. Damage that reading can get
 * past becomes a warning on standard error, while a journal that cannot be read or written becomes
 * a Failure.
 */
#include "cli/journal_context.h"

#include <cstdio>

#include "engine/journal_reader.h"
#include "model/change_words.h"
#include "model/data_paths.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

void Warn(const std::string& text) { std::fprintf(stderr, "talmera: %s\n", text.c_str()); }

/// The user file's state now, read once and only when an entry needs it.
class StateNow {
 public:
  explicit StateNow(std::string dosName) : dosName_(std::move(dosName)) {}
  const std::optional<FileState>& Get() {
    // The flag is set before the read, so a failed attempt is remembered too: later calls give the
    // same empty state instead of reading the file again.
    if (!read_) {
      read_ = true;
      const auto digest = DigestUserFile(dosName_);
      // Any other result leaves the state empty and is not reported here.
      if (const auto* file = std::get_if<UserFileDigest>(&digest)) {
        state_ = FileState{file->bytes, file->digest};
      }
    }
    return state_;
  }

 private:
  std::string dosName_;
  // Kept apart from state_, whose emptiness alone could not tell "not read yet" from "read and
  // failed".
  bool read_ = false;
  std::optional<FileState> state_;
};

}  // namespace

// The steps have a fixed order: all lines are read first, then the torn line is reported, and
// Finish comes last, because only then is it known which entry is the last.
std::variant<std::string, Failure> ScanJournal(const DataPaths& paths, JournalDetail detail,
                                               std::optional<int64_t> recordsOf, bool judgeLast,
                                               const std::function<void(ScannedEntry&&)>& take,
                                               bool quiet) {
  // `quiet` silences these warnings only; a read failure is still returned.
  const auto warn = [quiet](const std::string& text) {
    if (!quiet) Warn(text);
  };
  const std::string journalPath = ShownPath(paths.journalPath);
  const std::string shown = EscapedForMessage(journalPath);
  // The path without its last slash, which is why the slash is put back wherever a segment's name
  // is joined on. It is kept unescaped so that the whole path is escaped once, in the message.
  const std::string directory = journalPath.substr(0, journalPath.find_last_of('/'));
  // The callback refers to the local names above, so they have to be declared before the scan and
  // outlive it.
  JournalScan scan(
      detail, recordsOf,
      {take, [&](const JournalBadLine& bad) {
         // A line of a segment is named with its file.
         const std::string file =
             bad.file.empty() ? shown : EscapedForMessage(directory + "/" + bad.file);
         warn(file + ": line " + std::to_string(bad.lineNumber) + " was ignored: " + bad.reason);
       }});
  const auto read = ReadJournalOf(paths, scan);
  // Returns before Finish, so an entry still waiting for its done line is not judged from a
  // partial read.
  if (const auto* failure = std::get_if<JournalReadFailure>(&read)) {
    return FromJournalReadFailure(*failure);
  }
  // A skipped segment does not fail the scan; the entries of the others are still delivered.
  for (const std::string& name : std::get<JournalRead>(read).unreadSegments) {
    std::string path = directory;
    path += "/";
    path += name;
    std::string text = EscapedForMessage(path);
    text += ": a link or not a regular file under a segment's name; it was not read";
    warn(text);
  }
  if (scan.TornLine()) {
    warn(shown +
         ": the last line is torn (a write was cut short while it was added) and was "
         "ignored");
  }
  // The last entry without its done line is judged by the user file as it is now.
  StateNow now(paths.usersPath);
  // Passing a function puts off the digest of the whole user file until Finish asks for it.
  // Without judgeLast it answers with an empty state and the file is not read.
  scan.Finish([&] { return judgeLast ? now.Get() : std::optional<FileState>(); });
  return std::get<JournalRead>(read).hostPath;
}

// A flag filter that was not given is left at the default of JournalFilters, so it remains
// distinct from one that was given.
JournalFilters JournalFiltersOf(const RecordFilter& filter) {
  JournalFilters filters;
  filters.from = filter.from;
  filters.to = filter.to;
  if (filter.withAr) filters.withAr = ArFlagsOf(*filter.withAr);
  if (filter.withoutAr) filters.withoutAr = ArFlagsOf(*filter.withoutAr);
  if (filter.withAc) filters.withAc = AcFlagsOf(*filter.withAc);
  if (filter.withoutAc) filters.withoutAc = AcFlagsOf(*filter.withoutAc);
  return filters;
}

std::string HowOfArguments(const std::vector<std::string>& arguments) {
  std::string how;
  for (const std::string& word : arguments) how += (how.empty() ? "" : " ") + ShellQuoted(word);
  return how;
}

// The request is recorded twice, as typed in `how` and as parsed in the changes and filters. An
// empty backupPath is passed on as it is and records that no backup was made.
JournalContext ApplyJournalContext(const CommandLine& line,
                                   const std::optional<std::string>& backupPath) {
  JournalContext context;
  context.how = HowOfArguments(line.arguments);
  context.changes = line.changes;
  context.filters = JournalFiltersOf(line.filter);
  context.includeSysop = line.includeSysop;
  context.backupPath = backupPath;
  return context;
}

// Use it only for a failure before the user file is exchanged, since the message states that it
// was not replaced.
Failure FromJournalError(const JournalError& error, const DataPaths& paths) {
  return Failure{ExitIoError,
                 EscapedForMessage(FileNameOf(paths.journalPath)) + ": " + error.reason + "; " +
                     EscapedForMessage(FileNameOf(paths.usersPath)) + " was not replaced"};
}

// The counterpart for a failure after the exchange: it only warns, and the outcome of the write
// stays as it was.
void WarnDoneLine(const PassOutcome& outcome, const DataPaths& paths) {
  if (!outcome.doneLineError) return;
  // The cast gives %lld the exact type it needs, as int64_t is plain long on some platforms.
  std::fprintf(stderr, "talmera: %s: %s; %s was replaced, but entry %lld is not marked done\n",
               EscapedForMessage(FileNameOf(paths.journalPath)).c_str(),
               outcome.doneLineError->reason.c_str(),
               EscapedForMessage(FileNameOf(paths.usersPath)).c_str(),
               static_cast<long long>(outcome.journalId));
}

}  // namespace talmera::cli
