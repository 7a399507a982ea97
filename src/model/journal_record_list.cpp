/*
 * Packs changed records byte by byte into the last block and reads them back through operator[],
 * whose offsets must match those Add writes.
 */
#include "model/journal_record_list.h"

#include <cstring>

namespace talmera {

void JournalRecordList::Add(int64_t record, const FlagBytes& before, const FlagBytes& after) {
  const std::size_t slot = size_ % PerBlock;
  // Slot 0 means no block yet or a full last one: at 40329 records a block, record 40329 opens the
  // second.
  if (slot == 0) blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(PerBlock * Bytes));
  uint8_t* at = blocks_.back().get() + slot * Bytes;
  // Copied as bytes because record 1 starts at byte 26, unaligned for an int64_t.
  std::memcpy(at, &record, sizeof record);
  std::memcpy(at + 8, before.data(), FlagByteCount);
  std::memcpy(at + 8 + FlagByteCount, after.data(), FlagByteCount);
  ++size_;
}

std::vector<JournalRecord> JournalRecordList::ToVector() const {
  std::vector<JournalRecord> records;
  records.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) records.push_back((*this)[i]);
  return records;
}

bool JournalRecordList::operator==(const std::vector<JournalRecord>& records) const {
  // Equal sizes keep records[i] below in range.
  if (records.size() != size_) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    if (!((*this)[i] == records[i])) return false;
  }
  return true;
}

}  // namespace talmera
