/*
 * Checks that an entry handed out in pieces makes the very line EncodeJournalEntry would write.
 * The records come partly from the entry and partly from a separate JournalRecordList, and
 * PiecesOf draws pieces until NextPiece says there are no more. A second test bounds the bytes a
 * changed record adds, by comparing sizes with and without the list.
 */
#include "model/journal_entry_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace talmera {
namespace {

struct Pieces {
  std::vector<std::string> pieces;
  std::string line;
};

Pieces PiecesOf(JournalEntryText& text) {
  Pieces result;
  std::string piece;
  for (bool more = true; more;) {
    // The call that returns false still hands over the last piece, so the piece is taken before
    // the loop looks at more again.
    more = text.NextPiece(piece);
    result.pieces.push_back(piece);
    result.line += piece;
  }
  return result;
}

/// A changed record: records far apart, every flag byte differing after.
JournalRecord Changed(std::size_t n) {
  JournalRecord changed{static_cast<int64_t>(1000000 + 3 * n), {}, {}};
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    changed.before[i] = static_cast<uint8_t>(n + i);
    // After minus before is 6 * n + 1, an odd number and so never 0 modulo 256: no byte stays the
    // same, whatever n is.
    changed.after[i] = static_cast<uint8_t>(n * 7 + i + 1);
  }
  return changed;
}

TEST(JournalEntryTextTest, ThePiecesMakeTheLineWholeAtAndAcrossTheirBounds) {
  constexpr std::size_t Piece = JournalEntryText::PieceBytes;
  const struct {
    const char* what;
    std::size_t own;   // records of the entry itself
    std::size_t more;  // records from a list after them
    std::size_t how;   // bytes of "how"
  } cases[] = {
      {"no records", 0, 0, 10},
      {"one record of the entry's own", 1, 0, 10},
      {"one from the list", 0, 1, 10},
      {"two, three, four: each remainder of the base64's groups", 0, 4, 10},
      {"a head longer than a piece", 0, 3, Piece + 5},
      {"several pieces, both kinds, the list past its first block", 3, 120000, 10},
  };
  for (const auto& c : cases) {
    JournalEntry entry;
    entry.id = 3;
    entry.how = std::string(c.how, 'h');
    JournalRecordList list;
    std::vector<JournalRecord> all;
    for (std::size_t n = 0; n < c.own + c.more; ++n) {
      (n < c.own ? entry.records.emplace_back() : all.emplace_back()) = Changed(n);
      if (n >= c.own) list.Add(all.back());
    }
    JournalEntryText text(entry, list);
    const Pieces got = PiecesOf(text);
    EXPECT_EQ(got.line.size(), text.Size()) << c.what;
    // Parsing and dumping gives the same text only if the line is compact JSON. ordered_json keeps
    // the members in their order, where plain json would sort them.
    EXPECT_EQ(nlohmann::ordered_json::parse(got.line).dump(), got.line) << c.what;
    for (std::size_t p = 0; p + 1 < got.pieces.size(); ++p) {
      // Each piece but the last is full to within 40 bytes. The upper bound leaves room for a head
      // longer than a piece, which may come as one.
      EXPECT_GE(got.pieces[p].size() + 40, Piece) << c.what << ", piece " << p;
      EXPECT_LT(got.pieces[p].size(), std::max(c.how + 1000, Piece) + 40) << c.what;
    }
    JournalEntry whole = entry;
    whole.records.insert(whole.records.end(), all.begin(), all.end());
    EXPECT_EQ(EncodeJournalEntry(whole), got.line) << c.what;
    const auto decoded = DecodeJournalLine(got.line);
    ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded)) << c.what;
    EXPECT_EQ(std::get<JournalEntry>(decoded).records, whole.records) << c.what;
  }
}

TEST(JournalEntryTextTest, AChangedRecordTakesUnderFortyBytes) {
  // A full user file of this BBS with one flag changed in every record but the sysop's, and
  // the worst case: every flag byte changed, the records far apart.
  const struct {
    const char* what;
    std::size_t step;   // between record numbers
    std::size_t bytes;  // flag bytes that differ
    double most;        // bytes a record at most
  } cases[] = {
      {"one flag in each record", 1, 1, 18.7},
      {"every flag byte, records a million apart", 1000000, FlagByteCount, 40},
  };
  for (const auto& c : cases) {
    JournalEntry entry;
    entry.id = 1;
    JournalRecordList list;
    constexpr std::size_t Records = 32766;
    for (std::size_t n = 0; n < Records; ++n) {
      FlagBytes before{};
      FlagBytes after{};
      for (std::size_t i = 0; i < FlagByteCount; ++i) before[i] = static_cast<uint8_t>(n + i);
      after = before;
      for (std::size_t i = 0; i < c.bytes; ++i) after[i] = static_cast<uint8_t>(~before[i]);
      list.Add(static_cast<int64_t>(2 + n * c.step), before, after);
    }
    const JournalEntryText with(entry, list);
    const JournalEntryText without(entry, JournalRecordList());
    // The size without records is taken off, so the head does not count. One changed byte takes 1
    // byte of gap, 9 of before, 2 of mask and the byte itself: 13 bytes, or about 17.3 in base64,
    // under the 18.7 allowed.
    const double perRecord = static_cast<double>(with.Size() - without.Size()) / Records;
    EXPECT_LT(perRecord, c.most) << c.what;
  }
}

}  // namespace
}  // namespace talmera
