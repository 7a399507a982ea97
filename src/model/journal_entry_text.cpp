#include "model/journal_entry_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "model/journal_record_code.h"

namespace talmera {

namespace {

constexpr std::string_view LineEnd = "\"}";  // of the records' string, then of the entry

/// Each byte's two lower-case hexadecimal digits.
constexpr std::array<char, 512> HexPairs = [] {
  constexpr char Digits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = Digits[byte >> 4];
    pairs[2 * byte + 1] = Digits[byte & 0x0F];
  }
  return pairs;
}();

}  // namespace

std::string FlagBytesHex(const FlagBytes& bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const uint8_t byte : bytes) text.append(&HexPairs[2 * std::size_t{byte}], 2);
  return text;
}

JournalEntryText::JournalEntryText(const JournalEntry& entry, const JournalRecordList& more)
    : head_(EncodeJournalEntryHead(entry)),
      own_(entry.records),
      more_(more),
      count_(entry.records.size() + more.size()) {
  uint64_t coded = 0;
  int64_t previous = -1;
  for (std::size_t i = 0; i < count_; ++i) {
    const JournalRecord changed = At(i);
    coded += RecordCodeBytes(changed, previous);
    previous = changed.record;
  }
  size_ = head_.size() + Base64Size(coded) + LineEnd.size();
}

bool JournalEntryText::NextPiece(std::string& piece) {
  piece.clear();
  if (!headGiven_) {
    piece = head_;
    headGiven_ = true;
  }
  // Codes for about the room left in the piece, three bytes making four characters.
  const std::size_t room = piece.size() < PieceBytes ? (PieceBytes - piece.size()) / 4 * 3 : 0;
  std::string coded = std::move(carry_);
  carry_.clear();
  coded.reserve(room + MostRecordCodeBytes);
  std::array<uint8_t, MostRecordCodeBytes> code{};
  for (; next_ < count_ && coded.size() < room; ++next_) {
    const JournalRecord changed = At(next_);
    const uint8_t* end = PutRecordCode(code.data(), changed, previous_);
    coded.append(reinterpret_cast<const char*>(code.data()),
                 static_cast<std::size_t>(end - code.data()));
    previous_ = changed.record;
  }
  const bool last = next_ == count_;
  const std::size_t whole = last ? coded.size() : coded.size() / 3 * 3;
  AppendBase64(piece, std::string_view(coded).substr(0, whole), last);
  carry_.assign(coded, whole);
  if (last) piece += LineEnd;
  return !last;
}

}  // namespace talmera
