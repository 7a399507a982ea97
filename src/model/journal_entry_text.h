// An entry's line made piece by piece, so that an entry of a million changed records (some
// 18 MB of text) is written without ever being held whole: first the members before the
// records, then the records' codes in base64 about a megabyte at a time, then the end of the
// line. The pieces put together are exactly EncodeJournalEntry's line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/journal_entry.h"
#include "model/journal_record_code.h"
#include "model/journal_record_list.h"

namespace talmera {

class JournalEntryText {
 public:
  /// About this many bytes a piece (the first piece holds the members before the records
  /// whole, however long).
  static constexpr std::size_t PieceBytes = 1u << 20;

  /// The line of `entry` whose records are the entry's own followed by `more`. Both must
  /// stay as they are while the pieces are taken.
  JournalEntryText(const JournalEntry& entry, const JournalRecordList& more);

  /// The bytes of the whole line, without its line end.
  uint64_t Size() const { return size_; }
  /// The next piece of the line, in place of what `piece` held: true while more follow,
  /// false with the last (which ends the line's text).
  bool NextPiece(std::string& piece);

 private:
  /// The codes of this many bytes at most go to base64 at a time (whole groups of three).
  static constexpr std::size_t CodeBufferBytes = 3 * 1024;

  /// The most bytes a piece can take: the head or a piece's bytes, whichever is more, the
  /// base64 of the last record's code and what was carried over, and the line's end.
  std::size_t MostPieceBytes() const {
    return std::max(head_.size(), PieceBytes) + Base64Size(MostRecordCodeBytes + 2) + 2 + 1;
  }
  JournalRecord At(std::size_t index) const {
    return index < own_.size() ? own_[index] : more_[index - own_.size()];
  }

  std::string head_;
  std::span<const JournalRecord> own_;
  const JournalRecordList& more_;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  int64_t previous_ = -1;  // the number of the record coded last
  std::string carry_;      // coded bytes not yet in base64 (fewer than three)
  bool headGiven_ = false;
  uint64_t size_ = 0;
  uint64_t given_ = 0;  // the bytes of the pieces taken so far
};

}  // namespace talmera
