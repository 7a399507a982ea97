/*
 * Builds a journal entry by hand and checks how it is undone against users records held in memory.
 * The first test feeds a plan the records in ascending order, closes it with the record count,
 * then reads the changed records and the plan's tallies. The second gives CheckUndo a file match,
 * a record count and a force flag.
 */
#include "model/undo_plan.h"

#include <gtest/gtest.h>

namespace talmera {
namespace {

FlagBytes Bytes(uint8_t first) { return {first, 0, 0, 0, 0, 0, 0, 0, 0}; }

UserRecord RecordWith(uint8_t first, uint8_t outside = 0) {
  UserRecord record{};
  record[FlagBytesOffset] = first;
  record[10] = outside;
  return record;
}

TEST(UndoPlanTest, EachChangedRecordIsUndoneOrAConflictOrMissing) {
  // The entry set bit 0x01 in records 1, 3 and 9 (given out of order, 3 twice).
  JournalEntry entry;
  // Record 3 comes twice with different bytes, yet must give a single conflict.
  entry.records = {{3, Bytes(0x00), Bytes(0x01)},
                   {1, Bytes(0x00), Bytes(0x01)},
                   {9, Bytes(0x00), Bytes(0x01)},
                   {3, Bytes(0x80), Bytes(0x81)}};
  UndoPlan plan(entry);
  // Record 1 holds 0x03, so taking back bit 0x01 leaves 0x02; record 3 has already lost that bit.
  std::vector<UserRecord> file = {RecordWith(0x01), RecordWith(0x03, 7), RecordWith(0x01),
                                  RecordWith(0x00), RecordWith(0x01)};
  for (std::size_t n = 0; n < file.size(); ++n) plan.ApplyTo(static_cast<int64_t>(n), file[n]);
  // Five records were fed, numbered 0 to 4, so record 9 can only be reported missing here.
  plan.Finish(static_cast<int64_t>(file.size()));

  EXPECT_EQ(file[0], RecordWith(0x01)) << "not the entry's: as it is";
  EXPECT_EQ(file[1], RecordWith(0x02, 7)) << "the entry's bit back, the later bit and bytes kept";
  EXPECT_EQ(file[2], RecordWith(0x01));
  EXPECT_EQ(file[3], RecordWith(0x00)) << "a conflict: left as it is";
  EXPECT_EQ(file[4], RecordWith(0x01));
  EXPECT_EQ(plan.Undone(), 1);
  ASSERT_EQ(plan.Conflicts().size(), 1u);
  EXPECT_EQ(plan.Conflicts()[0].record, 3);
  EXPECT_EQ(plan.Conflicts()[0].expected, Bytes(0x01));
  EXPECT_EQ(plan.Conflicts()[0].found, Bytes(0x00));
  EXPECT_EQ(plan.Missing(), std::vector<int64_t>{9});
}

TEST(UndoPlanTest, AnUndoIsRefusedForAnotherFileOrMovedRecords) {
  JournalEntry entry;
  entry.usersFile = "/bbs/DATA/USERS.DAT";
  // The expected count is kept as a size in bytes: ten whole records.
  entry.after.bytes = UserRecordSize * 10;
  const struct {
    const char* file;
    int64_t records;
    bool force;
    UndoRefusal refusal;
  } cases[] = {
      {"/bbs/DATA/USERS.DAT", 10, false, UndoRefusal::None},
      {"/bbs/DATA/NODE1.DAT", 10, false, UndoRefusal::OtherFile},
      {"/bbs/DATA/NODE1.DAT", 10, true, UndoRefusal::OtherFile},
      {"/bbs/DATA/USERS.DAT", 11, false, UndoRefusal::RecordCountChanged},
      {"/bbs/DATA/USERS.DAT", 9, true, UndoRefusal::None},
  };
  // Force overrides a changed count (9 against 10) but never a different file.
  for (const auto& c : cases) {
    EXPECT_EQ(CheckUndo(entry, entry.usersFile == c.file, c.records, c.force), c.refusal)
        << c.file << " " << c.records;
  }
}

}  // namespace
}  // namespace talmera
