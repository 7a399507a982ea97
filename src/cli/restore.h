// The restore as the command line carries it out, for `restore` itself and for the undo of
// a restore's entry, which is a restore back.
#pragma once

#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "model/journal_entry.h"

namespace talmera::cli {

/// How a restore is asked for.
struct RestoreRequest {
  std::string command = "restore";  // the subcommand, for messages
  std::string how = "restore";      // the journal entry's "how"
  std::string preface;              // lines shown before the facts on a terminal
  /// USERS.DA! must be in this state (the undo of a restore: the state the entry left there).
  std::optional<FileState> backupMustBe;
};

/// Nothing when there is a terminal to ask on (standard input and standard error both are
/// one); else the failure, 64: "COMMAND: no terminal to ask on; pass --yes to WHAT without
/// asking".
Outcome NoTerminalToAsk(const std::string& command, const std::string& what);

/// Asks `question` on standard error, with " [y/N] ", and reads the answer from standard
/// input: true for y or yes, in any case.
bool Confirmed(const std::string& question);

/// USERS.DAT and USERS.DA! exchanged (or USERS.DAT made from USERS.DA! when missing), asked
/// for first on a terminal as `restore` asks, journaled, and the outcome printed.
Outcome RestoreWithBackup(const CommandLine& line, const DataPaths& paths,
                          const RestoreRequest& request);

}  // namespace talmera::cli
