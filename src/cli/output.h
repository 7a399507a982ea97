// Standard output checked to the end: a write that failed, or a close that failed, is an
// I/O failure of its own (exit 74), whether or not the work itself was done.
#pragma once

#include <string>

namespace talmera::cli {

/// Notes that the user file `shownName` was replaced: from then on, an output failure says so.
void NoteFileReplaced(const std::string& shownName);

/// Flushes and closes standard output and gives the run's exit code: `code` when the output
/// reached its destination, else 74 with one line on standard error ("standard output:
/// REASON", after "USERS.DAT was replaced; " when it was). An earlier failure (`code` other
/// than 0) keeps its code and its own message.
int FinishOutput(int code);

}  // namespace talmera::cli
