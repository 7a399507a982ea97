// The changed records of one write as a pass gathers them: each record's number and its flag
// bytes before and after, 26 bytes a record in blocks that are never moved, so that a pass
// over a million changed records holds some 26 MB for them and copies none of it as the list
// grows. The journal's entry is written from here piece by piece (see JournalEntryText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "model/journal_entry.h"

namespace talmera {

class JournalRecordList {
 public:
  /// Adds one changed record after those already held.
  void Add(int64_t record, const FlagBytes& before, const FlagBytes& after);
  void Add(const JournalRecord& changed) { Add(changed.record, changed.before, changed.after); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// Record `index` (from 0, in the order added).
  JournalRecord operator[](std::size_t index) const {
    const uint8_t* at = At(index);
    JournalRecord changed;
    std::memcpy(&changed.record, at, sizeof changed.record);
    std::memcpy(changed.before.data(), at + 8, FlagByteCount);
    std::memcpy(changed.after.data(), at + 8 + FlagByteCount, FlagByteCount);
    return changed;
  }
  /// The record number of record `index` alone.
  int64_t NumberAt(std::size_t index) const {
    int64_t number = 0;
    std::memcpy(&number, At(index), sizeof number);
    return number;
  }
  /// The records as a list of their own, for an entry read or compared whole.
  std::vector<JournalRecord> ToVector() const;
  /// The same records in the same order.
  bool operator==(const std::vector<JournalRecord>& records) const;

 private:
  static constexpr std::size_t Bytes = 8 + 2 * FlagByteCount;  // number, before, after
  static constexpr std::size_t PerBlock = (1u << 20) / Bytes;  // about 1 MiB a block

  const uint8_t* At(std::size_t index) const {
    return blocks_[index / PerBlock].get() + index % PerBlock * Bytes;
  }

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace talmera
