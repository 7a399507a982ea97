#include "engine/journal_reader.h"

#include <cerrno>

#include "engine/data_files.h"
#include "model/journal_line_cursor.h"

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

std::variant<JournalRead, JournalReadFailure> ReadJournalOf(const DataPaths& paths,
                                                            JournalScan& scan) {
  JournalRead read;
  read.hostPath = ShownPath(paths.journalPath);
  auto opened = OpenJournalForReading(read.hostPath);
  if (const auto* error = std::get_if<JournalError>(&opened)) {
    if (error->error == ENOENT) return read;
    return FailureOf(read.hostPath, *error, true);
  }
  JournalPieces pieces = std::get<JournalFile>(opened).Pieces();
  JournalLineCursor cursor([&] { return pieces.Next(); });
  while (cursor.NextLine()) scan.Read(cursor);
  if (pieces.Error()) return FailureOf(read.hostPath, *pieces.Error(), false);
  read.exists = true;
  return read;
}

}  // namespace talmera
