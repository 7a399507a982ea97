/*
 * Opens the journal and reads it whole, turning the error of either step into a
 * JournalReadFailure, except that a journal not there yet counts as a successful, empty read.
 */
#include "engine/journal_reader.h"

#include <cerrno>

#include "engine/data_files.h"

namespace talmera {

namespace {

JournalReadFailure FailureOf(const std::string& hostPath, const JournalError& error, bool atOpen) {
  JournalReadFailure failure;
  failure.file = hostPath;
  failure.error = error.error;
  failure.reason = error.reason;
  failure.atOpen = atOpen;
  return failure;
}

}  // namespace

std::variant<JournalRead, JournalReadFailure> ReadJournalOf(const DataPaths& paths) {
  JournalRead read;
  read.hostPath = ShownPath(paths.journalPath);
  auto opened = OpenJournalForReading(read.hostPath);
  if (const auto* error = std::get_if<JournalError>(&opened)) {
    // Only ENOENT at the open is no failure: exists stays false, and hostPath still tells where
    // the journal would be.
    if (error->error == ENOENT) return read;
    return FailureOf(read.hostPath, *error, true);
  }
  auto lines = std::get<JournalFile>(opened).ReadLines();
  if (const auto* error = std::get_if<JournalError>(&lines)) {
    return FailureOf(read.hostPath, *error, false);
  }
  read.exists = true;
  read.lines = std::move(std::get<JournalLines>(lines));
  return read;
}

}  // namespace talmera
