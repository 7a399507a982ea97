#include "cli/journal_context.h"

#include <cstdio>

#include "model/change_words.h"
#include "model/data_paths.h"
#include "platform/utf8.h"

namespace talmera::cli {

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

Failure FromJournalError(const JournalError& error, const DataPaths& paths) {
  return Failure{ExitIoError,
                 EscapedForMessage(FileNameOf(paths.journalPath)) + ": " + error.reason + "; " +
                     EscapedForMessage(FileNameOf(paths.usersPath)) + " was not replaced"};
}

void WarnDoneLine(const PassOutcome& outcome, const DataPaths& paths) {
  if (!outcome.doneLineError) return;
  std::fprintf(stderr, "talmera: %s: %s; %s was replaced, but entry %lld is not marked done\n",
               EscapedForMessage(FileNameOf(paths.journalPath)).c_str(),
               outcome.doneLineError->reason.c_str(),
               EscapedForMessage(FileNameOf(paths.usersPath)).c_str(),
               static_cast<long long>(outcome.journalId));
}

}  // namespace talmera::cli
