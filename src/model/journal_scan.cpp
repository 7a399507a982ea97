/*
 * Pairs journal entries with the done and interrupted lines after them and settles each entry's
 * state. One entry is held back in `last_` until its done line, the next entry or Finish decides
 * it, so Finish must be called or the last entry is never handed on. The held entry and the
 * highest id outlast BeginFile, so files have to be read oldest first.
 */
#include "model/journal_scan.h"

#include <utility>

#include "model/journal_line_decoder.h"

namespace talmera {

JournalScan::JournalScan(JournalDetail detail, std::optional<int64_t> recordsOf, Sinks sinks)
    : detail_(detail), recordsOf_(recordsOf), sinks_(std::move(sinks)) {}

void JournalScan::Read(JournalLineCursor& cursor) {
  auto decoded = DecodeJournalLine(cursor, detail_, recordsOf_);
  // Asked only after decoding, which reads the line to its end. The decoded result is dropped, and
  // BeginFile reports the tear if another file follows.
  if (cursor.Torn()) {
    tornLine_ = cursor.LineNumber();
    tornBytes_ = cursor.LineBytes();
    return;
  }
  Take(std::move(decoded), cursor.LineNumber());
}

void JournalScan::BeginFile(std::string name) {
  if (tornLine_ && sinks_.badLine) {
    sinks_.badLine({*tornLine_, "the last line of a segment is torn", file_});
  }
  tornLine_.reset();
  tornBytes_ = 0;
  file_ = std::move(name);
}

void JournalScan::Pass() {
  if (!last_) return;
  if (sinks_.entry) sinks_.entry(std::move(*last_));
  last_.reset();
}

void JournalScan::Take(std::variant<JournalEntry, JournalDone, JournalLineError> decoded,
                       std::size_t lineNumber) {
  const auto bad = [&](std::string reason) {
    if (sinks_.badLine) sinks_.badLine({lineNumber, std::move(reason), file_});
  };
  if (auto* entry = std::get_if<JournalEntry>(&decoded)) {
    // A refused entry leaves `last_` in place, so after entries 5 and 5 a done line for 5 still
    // matches the first. Starting from 0, this also refuses ids below 1.
    if (entry->id <= highest_) {
      return bad("id " + std::to_string(entry->id) + " is not above " + std::to_string(highest_) +
                 ", an id before it");
    }
    highest_ = entry->id;
    // The entry before is judged by the state this one found.
    if (last_ && !last_->doneLineSeen) {
      last_->state = JudgeEntry(last_->entry, false, entry->before);
    }
    Pass();
    last_ = ScannedEntry{std::move(*entry), false, false, EntryState::Unknown, lineNumber};
    return;
  }
  if (const auto* done = std::get_if<JournalDone>(&decoded)) {
    if (done->interrupted) {
      if (last_ && last_->entry.id == done->id && !last_->doneLineSeen &&
          !last_->interruptedLineSeen) {
        // The state stays open: a done line may still follow, or the next entry judges it.
        last_->interruptedLineSeen = true;
        return;
      }
      if (done->id > highest_) return bad("an interrupted line of no entry before it");
      return bad("an interrupted line that does not follow its entry");
    }
    if (last_ && last_->entry.id == done->id && !last_->doneLineSeen) {
      last_->doneLineSeen = true;
      last_->state = EntryState::Done;
      return;
    }
    if (done->id > highest_) return bad("a done line of no entry before it");
    return bad("a done line that does not follow its entry");
  }
  bad(std::get<JournalLineError>(decoded).reason);
}

void JournalScan::Finish(const std::function<std::optional<FileState>()>& usersFileNow) {
  if (last_ && !last_->doneLineSeen) {
    last_->state = JudgeEntry(last_->entry, false, usersFileNow());
  }
  Pass();
}

}  // namespace talmera
