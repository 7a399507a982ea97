// The journal's lines taken one at a time, as a reader meets them, with nothing kept of them
// but the entry before: each entry checked against the lines before it, each done line
// matched with its entry, and every entry handed on with its state once that is known.
// Ids rise: a writer gives a new entry one above every id in the journal, so an entry whose
// id is not above every id before it (a duplicate, or one out of order) is damaged; a done
// line follows its entry, since the writer appends it next under the directory's lock.
// Pure: the caller reads the lines and keeps what it needs of the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "model/journal_entry.h"
#include "model/journal_line_cursor.h"

namespace talmera {

/// An entry as the scan hands it on.
struct ScannedEntry {
  JournalEntry entry;
  bool doneLineSeen = false;
  bool interruptedLineSeen = false;  // a write in place stopped by a signal
  EntryState state = EntryState::Unknown;
  std::size_t lineNumber = 0;
};

class JournalScan {
 public:
  struct Sinks {
    /// Each entry that is not damaged, in file order, once its state is known.
    std::function<void(ScannedEntry&&)> entry;
    /// Each damaged line, in file order.
    std::function<void(const JournalBadLine&)> badLine;
  };

  /// Entries decoded with `detail`; with `recordsOf`, only that entry keeps its records.
  JournalScan(JournalDetail detail, std::optional<int64_t> recordsOf, Sinks sinks);

  /// The cursor's current line, read to its end. A torn last line is not taken.
  void Read(JournalLineCursor& cursor);
  /// The lines that follow are of the segment `name` (numbered from 1 again); "" for the
  /// journal's own file, its newest. A torn last line of the file before is damaged.
  void BeginFile(std::string name);
  /// A line decoded elsewhere, numbered `lineNumber` (from 1).
  void Take(std::variant<JournalEntry, JournalDone, JournalLineError> decoded,
            std::size_t lineNumber);
  /// After the last line: the last entry handed on, judged, when it has no done line, by
  /// `usersFileNow` (asked only then).
  void Finish(const std::function<std::optional<FileState>()>& usersFileNow);

  /// The last line was torn (no line end): its number and bytes.
  std::optional<std::size_t> TornLine() const { return tornLine_; }
  uint64_t TornBytes() const { return tornBytes_; }
  /// One above the highest id of an entry that is not damaged (1 when there is none).
  int64_t NextId() const { return highest_ + 1; }

 private:
  void Pass();

  JournalDetail detail_;
  std::optional<int64_t> recordsOf_;
  Sinks sinks_;
  std::optional<ScannedEntry> last_;
  int64_t highest_ = 0;
  std::optional<std::size_t> tornLine_;
  std::string file_;
  uint64_t tornBytes_ = 0;
};

}  // namespace talmera
