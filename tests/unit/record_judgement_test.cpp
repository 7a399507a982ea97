/*
 * Holds the verdict on a record's nine flag bytes to what a journal entry says they were before
 * and after a write. The first test judges one record, the second lets CheckEntry sort several
 * records of an entry by verdict, and the last takes an in-place entry through encoding, decoding,
 * indexing and its final state. The constant Changed is the record behind all three.
 */
#include "model/record_judgement.h"

#include <gtest/gtest.h>

#include "model/journal_entry.h"

namespace talmera {
namespace {

// Bytes 0 and 8 change; the rest are alike before and after.
const JournalRecord Changed{7, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0xF1, 2, 3, 4, 5, 6, 7, 8, 0xF9}};

// The bytes are weighed one by one: 0x11 at byte 0 is neither 1 nor 0xF1, so the record is Neither
// although byte 8 holds its after value.
TEST(RecordJudgementTest, EachFlagByteIsItsBeforeOrItsAfterOrTheRecordIsAnotherProgramS) {
  const struct {
    std::optional<FlagBytes> now;
    RecordHolds holds;
  } cases[] = {
      {FlagBytes{0xF1, 2, 3, 4, 5, 6, 7, 8, 0xF9}, RecordHolds::After},
      {FlagBytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, RecordHolds::Before},
      // A nine-byte write cut where it crosses a page: one end new, the other old.
      {FlagBytes{0xF1, 2, 3, 4, 5, 6, 7, 8, 9}, RecordHolds::Mixed},
      {FlagBytes{1, 2, 3, 4, 5, 6, 7, 8, 0xF9}, RecordHolds::Mixed},
      // A byte the entry did not change, changed since: another program's.
      {FlagBytes{0xF1, 2, 3, 0x44, 5, 6, 7, 8, 0xF9}, RecordHolds::Neither},
      {FlagBytes{0x11, 2, 3, 4, 5, 6, 7, 8, 0xF9}, RecordHolds::Neither},
      {std::nullopt, RecordHolds::Missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeRecord(Changed, c.now), c.holds) << RecordHoldsWord(c.holds);
  }
}

TEST(RecordJudgementTest, AnEntryIsCountedAndListedByWhatItsRecordsHold) {
  JournalEntry entry;
  entry.records = {Changed, Changed, Changed, Changed};
  entry.records[1].record = 9;
  entry.records[2].record = 12;
  entry.records[3].record = 40;
  // Matched to the records by position, not by number: the third value goes with record 12, so
  // After lists 7 and 12, and record 40, which has no bytes, is Missing.
  const std::vector<std::optional<FlagBytes>> now = {Changed.after, Changed.before, Changed.after,
                                                     std::nullopt};
  const EntryCheck check = CheckEntry(entry, now);
  EXPECT_EQ(check.Count(RecordHolds::After), 2);
  EXPECT_EQ(check.Records(RecordHolds::After), (std::vector<int64_t>{7, 12}));
  EXPECT_EQ(check.Records(RecordHolds::Before), (std::vector<int64_t>{9}));
  EXPECT_EQ(check.Records(RecordHolds::Missing), (std::vector<int64_t>{40}));
  EXPECT_EQ(check.Count(RecordHolds::Mixed), 0);
}

TEST(RecordJudgementTest, AWriteInPlaceHasItsMarkerItsDoneLineAndItsInterruptedLine) {
  JournalEntry entry;
  entry.id = 3;
  entry.inPlace = true;
  entry.before = {3134, "0123456789abcdef0123456789abcdef"};
  entry.after = {3134, ""};
  entry.records = {Changed};
  const std::string line = EncodeJournalEntry(entry);
  // The brace right after 3134 shows that the size stands alone on the after side.
  EXPECT_NE(line.find(R"("after":{"bytes":3134})"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("in_place":true)"), std::string::npos) << line;
  const auto decoded = DecodeJournalLine(line);
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  EXPECT_EQ(std::get<JournalEntry>(decoded), entry);
  // Other entries keep their lines as they were.
  entry.inPlace = false;
  // When false, the key is absent rather than written as false.
  EXPECT_EQ(EncodeJournalEntry(entry).find("in_place"), std::string::npos);

  EXPECT_EQ(EncodeInPlaceDone(3, {20, {4, 9}, {11}, {17}}),
            R"({"done":3,"written":20,"skipped":[4,9],"locked":[11],"overwritten":[17]})");
  EXPECT_EQ(EncodeJournalInterrupted(3), R"({"interrupted":3})");
  entry.inPlace = true;
  const std::vector<std::string> lines = {EncodeJournalEntry(entry), EncodeJournalInterrupted(3)};
  // The second line names id 3 and so joins that entry: two lines, one item.
  const JournalIndex index = IndexJournal(lines);
  ASSERT_EQ(index.items.size(), 1u);
  EXPECT_TRUE(index.items[0].interruptedLineSeen);
  EXPECT_FALSE(index.items[0].doneLineSeen);
  EXPECT_TRUE(index.badLines.empty());
  // The two calls differ in their second argument alone, and it decides between Interrupted and
  // Done.
  EXPECT_EQ(JudgeEntry(entry, false, std::nullopt), EntryState::Interrupted);
  EXPECT_EQ(JudgeEntry(entry, true, std::nullopt), EntryState::Done);
  // A done line whose three lists are empty still closes its entry.
  const std::vector<std::string> done = {EncodeJournalEntry(entry),
                                         EncodeInPlaceDone(3, {1, {}, {}, {}})};
  EXPECT_TRUE(IndexJournal(done).items[0].doneLineSeen);
}

}  // namespace
}  // namespace talmera
