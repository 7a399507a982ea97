/*
 * Decides whether a journal entry may be undone, and puts its before-values back during a pass
 * over the user file. The constructor sorts the entry's records, ApplyTo walks them with a cursor
 * beside the pass's ascending record numbers, and Finish adds those the file lacks.
 * ExchangeEntries separately keeps the ids of entries that swapped the file with its backup.
 */
#include "model/undo_plan.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "model/record_judgement.h"

namespace talmera {

// Whole records only: 3134 bytes give 2, and so do 3200.
int64_t RecordsLeftBy(const JournalEntry& entry) {
  return static_cast<int64_t>(entry.after.bytes / UserRecordSize);
}

UndoRefusal CheckUndo(const JournalEntry& entry, bool sameFile, int64_t recordCount, bool force) {
  if (!sameFile) return UndoRefusal::OtherFile;
  // force lifts only the record count check; another file is refused regardless.
  if (!force && RecordsLeftBy(entry) != recordCount) return UndoRefusal::RecordCountChanged;
  return UndoRefusal::None;
}

UndoPlan::UndoPlan(const JournalEntry& entry) : records_(entry.records), inPlace_(entry.inPlace) {
  // The stable sort keeps mentions of one record in entry order, so unique leaves the first.
  // ApplyTo and ApplyAgain both rely on the ascending order.
  std::stable_sort(
      records_.begin(), records_.end(),
      [](const JournalRecord& a, const JournalRecord& b) { return a.record < b.record; });
  records_.erase(std::unique(records_.begin(), records_.end(),
                             [](const JournalRecord& a, const JournalRecord& b) {
                               return a.record == b.record;
                             }),
                 records_.end());
}

UndoPlan::Result UndoPlan::Undo(const JournalRecord& changed,
                                std::span<uint8_t, UserRecordSize> record,
                                UndoConflict* conflict) const {
  const FlagBytes now = FlagBytesOf(record);
  if (inPlace_) {
    switch (JudgeRecord(changed, now)) {
      case RecordHolds::After:
      case RecordHolds::Mixed:
        std::copy(changed.before.begin(), changed.before.end(), record.begin() + FlagBytesOffset);
        return Result::Undone;
      case RecordHolds::Before:
        return Result::Untouched;
      case RecordHolds::Neither:
      case RecordHolds::Missing:
        break;  // judged bit by bit, as any entry's
    }
  }
  const auto result = UndoFlagBytes(changed, now);
  if (const auto* found = std::get_if<UndoConflict>(&result)) {
    if (conflict != nullptr) *conflict = *found;
    return Result::Conflict;
  }
  const FlagBytes& undone = std::get<FlagBytes>(result);
  std::copy(undone.begin(), undone.end(), record.begin() + FlagBytesOffset);
  return Result::Undone;
}

// The cursor next_ only moves forward. With records 3 and 7 in the plan, a call for 5 passes over
// 3 and waits at 7; a later call for 3 would find nothing.
void UndoPlan::ApplyTo(int64_t number, std::span<uint8_t, UserRecordSize> record) {
  while (next_ < records_.size() && records_[next_].record < number) ++next_;
  if (next_ == records_.size() || records_[next_].record != number) return;
  const JournalRecord& changed = records_[next_++];
  UndoConflict conflict;
  switch (Undo(changed, record, &conflict)) {
    case Result::Undone:
      ++undone_;
      return;
    case Result::Conflict:
      conflicts_.push_back({number, conflict.expected, conflict.found});
      return;
    case Result::Untouched:
      return;
  }
}

// Searches instead of using the cursor, so the order of calls is free and no total changes. For an
// entry written in place, a record already back at a before that differs from its after is
// Untouched, hence false.
bool UndoPlan::ApplyAgain(int64_t number, std::span<uint8_t, UserRecordSize> record) const {
  const auto found =
      std::lower_bound(records_.begin(), records_.end(), number,
                       [](const JournalRecord& changed, int64_t n) { return changed.record < n; });
  if (found == records_.end() || found->record != number) return false;
  return Undo(*found, record, nullptr) == Result::Undone;
}

void UndoPlan::Finish(int64_t recordCount) {
  for (const JournalRecord& changed : records_) {
    // Records count from 0: with a recordCount of 10, record 9 is present and record 10 is
    // missing.
    if (changed.record >= recordCount || changed.record < 0) missing_.push_back(changed.record);
  }
}

void ExchangeEntries::Add(const JournalEntry& entry) {
  constexpr std::string_view UndoWord = "undo ";
  bool exchange = entry.how == "restore";
  if (!exchange && entry.how.starts_with(UndoWord)) {
    const std::string_view number = std::string_view(entry.how).substr(UndoWord.size());
    int64_t undone = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), undone);
    // The rest of the text must be a number and name a lower id already kept here. With restore 5
    // added, "undo 5" as entry 8 counts, and so does "undo 8" as entry 9; "undo 5x" does not.
    exchange = error == std::errc{} && end == number.data() + number.size() && undone < entry.id &&
               Contains(undone);
  }
  // An id not above the last one is dropped, which keeps ids_ sorted for the binary search in
  // Contains.
  if (exchange && (ids_.empty() || ids_.back() < entry.id)) ids_.push_back(entry.id);
}

bool ExchangeEntries::Contains(int64_t id) const {
  return std::binary_search(ids_.begin(), ids_.end(), id);
}

}  // namespace talmera
