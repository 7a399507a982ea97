/*
 * Judges an entry's records against the flag bytes read now: JudgeRecord classifies one record,
 * and CheckEntry files each record number under its verdict, so the counts and the lists agree.
 */
#include "model/record_judgement.h"

namespace talmera {

namespace {

// Indexed by the enum's value, so the words must stay in the order of RecordHolds.
constexpr std::array<std::string_view, RecordHoldsCount> HoldsWords = {"after", "before", "mixed",
                                                                       "neither", "missing"};

}  // namespace

std::string_view RecordHoldsWord(RecordHolds holds) {
  return HoldsWords[static_cast<std::size_t>(holds)];
}

RecordHolds JudgeRecord(const JournalRecord& changed, const std::optional<FlagBytes>& now) {
  if (!now) return RecordHolds::Missing;
  bool allAfter = true;
  bool allBefore = true;
  for (std::size_t i = 0; i < now->size(); ++i) {
    const bool after = (*now)[i] == changed.after[i];
    const bool before = (*now)[i] == changed.before[i];
    if (!after && !before) return RecordHolds::Neither;
    allAfter = allAfter && after;
    allBefore = allBefore && before;
  }
  // Where before and after are equal and still held, both flags are true; testing allAfter first
  // makes that After.
  if (allAfter) return RecordHolds::After;
  return allBefore ? RecordHolds::Before : RecordHolds::Mixed;
}

EntryCheck CheckEntry(const JournalEntry& entry, std::span<const std::optional<FlagBytes>> now) {
  EntryCheck check;
  // An entry record beyond the end of now is not counted, not even as Missing.
  for (std::size_t i = 0; i < entry.records.size() && i < now.size(); ++i) {
    const auto holds = static_cast<std::size_t>(JudgeRecord(entry.records[i], now[i]));
    ++check.counts[holds];
    check.records[holds].push_back(entry.records[i].record);
  }
  return check;
}

}  // namespace talmera
