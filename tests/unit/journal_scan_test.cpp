/*
 * Checks how journal lines are read from text that arrives in pieces: the cursor finds the lines,
 * the decoder reads one through the cursor, and JournalScan reports entries and bad lines through
 * callbacks. Scan gathers those reports in one struct for the tests to compare. The last test sets
 * the writer's id scanner beside that reader, as both have to agree on which ids are taken.
 */
#include "model/journal_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/journal_line_cursor.h"
#include "model/journal_line_decoder.h"

namespace talmera {
namespace {

/// The bytes of `text` handed over `size` at a time.
std::function<std::string_view()> PiecesOf(const std::string& text, std::size_t size) {
  // text is held by reference and must outlive the callback. Clamping the position keeps substr
  // from throwing, and the end shows as an empty piece.
  return [&text, size, at = std::size_t{0}]() mutable {
    const std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
    at += size;
    return piece;
  };
}

// how is pasted in unescaped, so it may hold no quote or backslash.
std::string Entry(int64_t id, const std::string& how = "screens") {
  return R"({"id":)" + std::to_string(id) + R"(,"how":")" + how + R"("})";
}

TEST(JournalLineCursorTest, ALineLongerThanTheBoundIsCountedNotHeld) {
  const std::string text = "{\"how\":\"" + std::string(5000, 'x') + "\"}\n" + Entry(2) + "\n" +
                           std::string(3000, ' ');  // torn, and long
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    JournalLineCursor cursor(PiecesOf(text, size), 100);
    ASSERT_TRUE(cursor.NextLine());
    const auto first = DecodeJournalLine(cursor, JournalDetail::Whole);
    ASSERT_TRUE(std::holds_alternative<JournalLineError>(first));
    // The wording of the reason is fixed and does not follow the bound of 100 given to this
    // cursor.
    EXPECT_EQ(std::get<JournalLineError>(first).reason, "longer than 256 MB");
    // 8 bytes before the run of 5000 and 2 after it make 5010 without the newline, so the next
    // line starts at 5011.
    EXPECT_EQ(cursor.LineBytes(), 5010u);
    EXPECT_FALSE(cursor.Torn());
    ASSERT_TRUE(cursor.NextLine());
    EXPECT_EQ(cursor.LineOffset(), 5011u);
    const auto second = DecodeJournalLine(cursor, JournalDetail::Whole);
    ASSERT_TRUE(std::holds_alternative<JournalEntry>(second)) << "pieces of " << size;
    EXPECT_EQ(std::get<JournalEntry>(second).id, 2);
    ASSERT_TRUE(cursor.NextLine());
    EXPECT_EQ(cursor.LineNumber(), 3u);
    // To NextLine a torn line is still a line. It is gone through first, and only then are Torn
    // and LineBytes asked.
    cursor.SkipLine();
    EXPECT_TRUE(cursor.Torn());
    EXPECT_EQ(cursor.LineBytes(), 3000u);
    EXPECT_FALSE(cursor.NextLine());
  }
}

TEST(JournalLineCursorTest, TheFirstBytesAreReadAgainByTheLinesReader) {
  const std::string text = Entry(7) + "\n";
  JournalLineCursor cursor(PiecesOf(text, 3));
  ASSERT_TRUE(cursor.NextLine());
  // With pieces of three, six bytes need two pieces joined, and the decoder must still get the
  // line from its first byte.
  EXPECT_EQ(cursor.Start(6), "{\"id\":");
  const auto decoded = DecodeJournalLine(cursor, JournalDetail::Whole);
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  EXPECT_EQ(std::get<JournalEntry>(decoded).id, 7);
}

struct Scanned {
  std::vector<int64_t> ids;
  std::vector<bool> done;
  std::vector<std::pair<std::size_t, std::string>> bad;
  int64_t nextId = 0;
};

Scanned Scan(const std::vector<std::string>& lines) {
  Scanned got;
  JournalScan scan(
      JournalDetail::WithoutRecords, std::nullopt,
      {[&](ScannedEntry&& entry) {
         got.ids.push_back(entry.entry.id);
         got.done.push_back(entry.doneLineSeen);
       },
       [&](const JournalBadLine& bad) { got.bad.emplace_back(bad.lineNumber, bad.reason); }});
  JournalLineCursor cursor = CursorOverLines(lines);
  while (cursor.NextLine()) scan.Read(cursor);
  // An entry is reported together with whether its done line was seen, so the last one can be
  // settled only here, when no line can follow.
  scan.Finish([] { return std::optional<FileState>(); });
  got.nextId = scan.NextId();
  return got;
}

TEST(JournalScanTest, IdsRiseAndADoneLineFollowsItsEntry) {
  const Scanned got = Scan({
      Entry(1), R"({"done":1})",        // 1, 2
      Entry(5),                         // 3
      Entry(5),                         // 4: a duplicate
      Entry(3),                         // 5: below one before it
      R"({"done":5})",                  // 6: its entry is the last
      Entry(6),                         // 7
      R"({"done":5})",                  // 8: not after its entry
      R"({"done":9})",                  // 9: of no entry
      R"({"id":1,"how":"x","id":50})",  // 10: two ids, one line
      Entry(9007199254740991),          // 11: the highest id there can be
  });
  EXPECT_EQ(got.ids, (std::vector<int64_t>{1, 5, 6, 9007199254740991}));
  EXPECT_EQ(got.done, (std::vector<bool>{true, true, false, false}));
  const std::vector<std::pair<std::size_t, std::string>> bad = {
      {4, "id 5 is not above 5, an id before it"},
      {5, "id 3 is not above 5, an id before it"},
      {8, "a done line that does not follow its entry"},
      {9, "a done line of no entry before it"},
      {10, "id is given twice"},
  };
  EXPECT_EQ(got.bad, bad);
  EXPECT_EQ(got.nextId, 9007199254740992) << "one past the highest: no id, and no overflow";
}

TEST(JournalScanTest, TheWritersIdsAreAboveEveryIdAReaderTakes) {
  // The writer reads a line as this program writes it by its first bytes alone, and any
  // other line by a parse that keeps nothing; the next id it gives is above every id a
  // reader accepts, whatever the lines hold.
  const std::vector<std::string> lines = {
      R"({"how":"x","id":40})",
      R"({"id":7,"how":"x","id":3})",
      R"({"id":18446744073709551615,"how":"x"})",
      R"({"id":0,"how":"x"})",
      std::string(200, '{'),
      Entry(12),
  };
  JournalLineScanner scanner;
  JournalLineCursor cursor = CursorOverLines(lines);
  scanner.Read(cursor);
  EXPECT_EQ(scanner.NextId(), 41);
  // The reader takes 40 and refuses 12 as not above it, so 40 is the id to beat. The number past
  // the id range counts for neither side.
  EXPECT_GT(scanner.NextId(), Scan(lines).nextId - 1);
}

}  // namespace
}  // namespace talmera
