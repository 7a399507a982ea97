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
    more = text.NextPiece(piece);
    result.pieces.push_back(piece);
    result.line += piece;
  }
  return result;
}

/// A changed record whose text is as long as every other's: its number has seven digits.
JournalRecord Changed(std::size_t n) {
  JournalRecord changed{static_cast<int64_t>(1000000 + n), {}, {}};
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    changed.before[i] = static_cast<uint8_t>(n + i);
    changed.after[i] = static_cast<uint8_t>(n * 7 + i);
  }
  return changed;
}

TEST(JournalEntryTextTest, ThePiecesMakeTheLineAsTheLibraryWritesItAtAndAcrossTheirBounds) {
  constexpr std::size_t Piece = JournalEntryText::PieceBytes;
  // The first record's text is 77 bytes, every other 78 with its comma. With `how` made to
  // fit, the records of the first piece end exactly where a piece is full.
  JournalEntry bare;
  bare.how = "";
  const std::size_t bareHead = EncodeJournalEntryHead(bare).size();
  const std::size_t fitting = 13000;
  const std::size_t exactHow = Piece - bareHead - 77 - 78 * (fitting - 1);
  const struct {
    const char* what;
    std::size_t own;   // records of the entry itself
    std::size_t more;  // records from a list after them
    std::size_t how;   // bytes of "how"
  } cases[] = {
      {"no records", 0, 0, 10},
      {"one record of the entry's own", 1, 0, 10},
      {"one from the list", 0, 1, 10},
      {"the first piece full exactly", 0, fitting, exactHow},
      {"one record past it", 0, fitting + 1, exactHow},
      {"a head longer than a piece", 0, 3, Piece + 5},
      {"several pieces, both kinds, the list past its first block", 3, 41000, 10},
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
    EXPECT_EQ(nlohmann::ordered_json::parse(got.line).dump(), got.line) << c.what;
    for (std::size_t p = 0; p + 1 < got.pieces.size(); ++p) {
      EXPECT_GE(got.pieces[p].size(), Piece) << c.what << ", piece " << p;
      EXPECT_LT(got.pieces[p].size(), std::max(c.how + bareHead, Piece) + 79) << c.what;
    }
    JournalEntry whole = entry;
    whole.records.insert(whole.records.end(), all.begin(), all.end());
    EXPECT_EQ(EncodeJournalEntry(whole), got.line) << c.what;
    const auto decoded = DecodeJournalLine(got.line);
    ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded)) << c.what;
    EXPECT_EQ(std::get<JournalEntry>(decoded).records, whole.records) << c.what;
  }
  // Where the first piece is full exactly, the next record begins the second.
  JournalEntry entry;
  entry.how = std::string(exactHow, 'h');
  JournalRecordList list;
  for (std::size_t n = 0; n < fitting + 1; ++n) list.Add(Changed(n));
  JournalEntryText text(entry, list);
  const Pieces got = PiecesOf(text);
  ASSERT_EQ(got.pieces.size(), 2u);
  EXPECT_EQ(got.pieces[0].size(), Piece);
  EXPECT_EQ(got.pieces[1].substr(0, 11), ",{\"record\":");
}

}  // namespace
}  // namespace talmera
