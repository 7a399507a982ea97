// What a record of a journal entry holds now, judged byte by byte against the entry's before
// and after: a write in place writes nine bytes at a time, and a kill can cut such a write
// where it crosses a page, so a record of this write may hold some bytes of each. Pure: the
// caller reads the records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/journal_entry.h"

namespace talmera {

enum class RecordHolds {
  After,    // every flag byte is the entry's after
  Before,   // every flag byte is the entry's before (and the two differ somewhere)
  Mixed,    // every flag byte is its before or its after, some of each: a write cut short
  Neither,  // some flag byte is neither: another program's
  Missing,  // the file no longer holds the record
};
inline constexpr std::size_t RecordHoldsCount = 5;

/// The word of each, as `log show --check` and `log` count them: "after", "before",
/// "mixed", "neither", "missing".
std::string_view RecordHoldsWord(RecordHolds holds);

/// What the record holds now (nothing: past the end of the file).
RecordHolds JudgeRecord(const JournalRecord& changed, const std::optional<FlagBytes>& now);

/// An entry's records judged: how many hold each, and which.
struct EntryCheck {
  std::array<int64_t, RecordHoldsCount> counts{};
  std::array<std::vector<int64_t>, RecordHoldsCount> records;

  int64_t Count(RecordHolds holds) const { return counts[static_cast<std::size_t>(holds)]; }
  const std::vector<int64_t>& Records(RecordHolds holds) const {
    return records[static_cast<std::size_t>(holds)];
  }
};

/// Every record of `entry` judged against `now`, which holds the flag bytes of each of the
/// entry's records in the entry's order (nothing where the file no longer holds it).
EntryCheck CheckEntry(const JournalEntry& entry, std::span<const std::optional<FlagBytes>> now);

}  // namespace talmera
