#include "engine/journal_reader.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/data_files.h"
#include "model/journal_line_cursor.h"
#include "model/journal_line_decoder.h"
#include "model/journal_segments.h"
#include "platform/ascii.h"
#include "platform/directory_files.h"
#include "platform/file_io.h"
#include "platform/resolved_path.h"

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

std::vector<JournalSegment> SegmentsOf(const std::string& journalHostPath) {
  std::vector<NamedFile> files;
  for (const DirectoryFile& file : RegularFilesIn(DirectoryOf(journalHostPath))) {
    files.push_back({file.name, file.size});
  }
  return JournalSegmentsAmong(FileNameOf(journalHostPath), files);
}

/// The journal's files opened at one moment: its segments and its own file.
struct OpenJournal {
  std::vector<std::pair<std::string, JournalFile>> segments;  // name, file; oldest first
  std::optional<JournalFile> own;
  std::vector<std::string> unread;  // segments' names that hold no file of the journal's
};

bool SameNames(const std::vector<JournalSegment>& a, const std::vector<JournalSegment>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) return false;
  }
  return true;
}

/// The id of the first entry of a journal file, from its first line (nothing when that is
/// no entry).
std::optional<int64_t> FirstIdOf(const JournalFile& file) {
  JournalPieces pieces = file.Pieces();
  JournalLineCursor cursor([&] { return pieces.Next(); });
  if (!cursor.NextLine()) return std::nullopt;
  return JournalEntryIdOf(cursor);
}

/// Every file of the journal opened, the directory listed before and after so that a
/// rotation meanwhile (a write renaming the journal's own file and making a new one) is seen
/// and the files opened again: what is read then is one moment's journal.
std::variant<OpenJournal, JournalReadFailure> OpenAll(const std::string& hostPath) {
  for (int attempt = 0;; ++attempt) {
    const std::vector<JournalSegment> before = SegmentsOf(hostPath);
    OpenJournal open;
    auto own = OpenJournalForReading(hostPath);
    if (const auto* error = std::get_if<JournalError>(&own)) {
      if (error->error != ENOENT) return FailureOf(hostPath, *error, true);
    } else {
      open.own.emplace(std::move(std::get<JournalFile>(own)));
    }
    bool gone = false;
    for (const JournalSegment& segment : before) {
      const std::string path = DirectoryOf(hostPath) + "/" + segment.name;
      auto opened = OpenJournalForReading(path);
      if (const auto* error = std::get_if<JournalError>(&opened)) {
        if (error->error == ENOENT) {
          gone = true;  // removed meanwhile by a write: list again
          continue;
        }
        // A link or another file under a segment's name is not read, and told.
        if (NotAJournalFile(error->error)) {
          open.unread.push_back(segment.name);
          continue;
        }
        return FailureOf(path, *error, true);
      }
      open.segments.emplace_back(segment.name, std::move(std::get<JournalFile>(opened)));
    }
    if ((!gone && SameNames(before, SegmentsOf(hostPath))) || attempt == 8) return open;
  }
}

}  // namespace

bool EntryIsOf(const JournalEntry& entry, const std::string& usersHostPath) {
  if (entry.usersFile == usersHostPath || entry.usersFile == ResolvedHostPath(usersHostPath)) {
    return true;
  }
  const auto directory = DirectoryIdentityOf(usersHostPath);
  if (!entry.usersDirectory || !directory) return false;
  return entry.usersDirectory->device == directory->device &&
         entry.usersDirectory->inode == directory->inode &&
         SameIgnoringAsciiCase(FileNameOf(entry.usersFile), FileNameOf(usersHostPath));
}

std::variant<JournalRead, JournalReadFailure> ReadJournalOf(const DataPaths& paths,
                                                            JournalScan& scan) {
  JournalRead read;
  read.hostPath = ShownPath(paths.journalPath);
  auto opened = OpenAll(read.hostPath);
  if (auto* failure = std::get_if<JournalReadFailure>(&opened)) return *failure;
  OpenJournal& journal = std::get<OpenJournal>(opened);
  read.exists = journal.own || !journal.segments.empty();
  read.unreadSegments = journal.unread;
  // A journal of one file that a write was splitting when it died still holds every entry
  // it had copied into segments: those segments are read from it.
  const std::optional<int64_t> ownFirst = journal.own ? FirstIdOf(*journal.own) : std::nullopt;
  const auto readFile = [&](const JournalFile& file) -> std::optional<JournalReadFailure> {
    JournalPieces pieces = file.Pieces();
    JournalLineCursor cursor([&] { return pieces.Next(); });
    while (cursor.NextLine()) scan.Read(cursor);
    if (pieces.Error()) return FailureOf(file.HostPath(), *pieces.Error(), false);
    return std::nullopt;
  };
  for (const auto& [name, file] : journal.segments) {
    const auto firstId = JournalSegmentFirstId(FileNameOf(read.hostPath), name);
    if (ownFirst && firstId && *firstId >= *ownFirst) continue;
    scan.BeginFile(name);
    if (auto failure = readFile(file)) return *failure;
  }
  scan.BeginFile("");
  if (journal.own) {
    if (auto failure = readFile(*journal.own)) return *failure;
  }
  return read;
}

}  // namespace talmera
