/*
 * Asks the engine which filesystem hides the user file's other writers and, when it names one,
 * prints a warning line.
 */
#include "cli/unseen_writers.h"

#include <cstdio>
#include <string>

#include "engine/data_files.h"
#include "engine/unseen_writers.h"
#include "platform/utf8.h"

namespace talmera::cli {

void WarnOfUnseenWriters(const DataPaths& paths) {
  const auto filesystem = WritersUnseenOn(paths);
  if (!filesystem) return;
  // Both inserted values are escaped; the fixed text is not.
  const std::string line = "talmera: warning: " + EscapedForMessage(ShownPath(paths.usersPath)) +
                           " is on " + EscapedForMessage(*filesystem) + "; " +
                           std::string(UnseenWritersText) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace talmera::cli
