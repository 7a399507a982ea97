// The undo of one journal entry as a pass carries it out: which of the current records get
// the entry's before-values back, which are conflicts, which are missing, and whether the
// undo may go ahead at all. Pure: the pass hands each record over in file order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/journal_entry.h"
#include "model/user_record.h"

namespace talmera {

/// A record the undo leaves as it is, because one of the entry's bits now holds another value.
struct UndoConflictAt {
  int64_t record = 0;
  FlagBytes expected{};
  FlagBytes found{};
};

/// Why an undo is refused before any record is read.
enum class UndoRefusal {
  None,
  OtherFile,           // the entry names another user file
  RecordCountChanged,  // the file's record count is not the one the entry left (records may have
                       // moved)
};

/// The records the user file held when the entry's write was done.
int64_t RecordsLeftBy(const JournalEntry& entry);

/// Whether the entry may be undone on the user file of `recordCount` records: it must be a
/// write to that file (`sameFile`, as the engine's EntryIsOf finds), and (unless `force`) the
/// file must have as many records as the entry left.
UndoRefusal CheckUndo(const JournalEntry& entry, bool sameFile, int64_t recordCount, bool force);

/// The entries of a journal that exchanged the user file with its backup: a restore, and the
/// undo of such an entry ("undo ID" of a lower id), which is undone by exchanging again.
/// Entries are added in the journal's order, their ids rising; only these ids are kept.
class ExchangeEntries {
 public:
  void Add(const JournalEntry& entry);
  bool Contains(int64_t id) const;

 private:
  std::vector<int64_t> ids_;  // ascending
};

class UndoPlan {
 public:
  /// The plan of undoing `entry`'s records (in any order; a record named twice counts once,
  /// as its first mention says).
  explicit UndoPlan(const JournalEntry& entry);

  /// The record numbered `number` (records handed over in ascending order) as the undo leaves
  /// it: when the entry changed it and every bit it changed still holds the entry's
  /// after-value, those bits get their before-values and every other bit stays as it is;
  /// otherwise it stays as it is, and a conflict is noted when the entry changed it.
  /// An entry written in place is judged byte by byte: a record whose every flag byte is its
  /// before or its after (a write cut short leaves some of each) gets its before back, and
  /// one that holds the before whole is left, neither undone nor a conflict.
  void ApplyTo(int64_t number, std::span<uint8_t, UserRecordSize> record);
  /// The same for a record handed over again, in any order (a later round of a write in
  /// place), without counting it: true when it changed.
  bool ApplyAgain(int64_t number, std::span<uint8_t, UserRecordSize> record) const;
  /// After the last record: the entry's records at or past `recordCount` are missing.
  void Finish(int64_t recordCount);

  int64_t Undone() const { return undone_; }
  const std::vector<UndoConflictAt>& Conflicts() const { return conflicts_; }
  const std::vector<int64_t>& Missing() const { return missing_; }

 private:
  /// What becomes of one record: its flag bytes undone, nothing to do, or a conflict.
  enum class Result { Undone, Untouched, Conflict };
  Result Undo(const JournalRecord& changed, std::span<uint8_t, UserRecordSize> record,
              UndoConflict* conflict) const;

  std::vector<JournalRecord> records_;  // ascending, one per record number
  bool inPlace_ = false;
  std::size_t next_ = 0;
  int64_t undone_ = 0;
  std::vector<UndoConflictAt> conflicts_;
  std::vector<int64_t> missing_;
};

}  // namespace talmera
