#include "model/journal_entry_text.h"

#include <algorithm>
#include <array>
#include <cstring>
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
  // Room for the whole piece at once, so that it is never moved as it grows.
  const uint64_t left = size_ - given_ + 1;  // and the line end that follows the last piece
  piece.clear();
  piece.reserve(static_cast<std::size_t>(std::min<uint64_t>(left, MostPieceBytes())));
  if (!headGiven_) {
    piece = head_;
    headGiven_ = true;
  }
  // Codes for about the room left in the piece, three bytes making four characters. They go
  // to base64 through a small buffer, whole groups of three at a time.
  const std::size_t room = piece.size() < PieceBytes ? (PieceBytes - piece.size()) / 4 * 3 : 0;
  std::array<uint8_t, CodeBufferBytes> codes{};
  std::size_t held = carry_.size();
  std::memcpy(codes.data(), carry_.data(), held);
  carry_.clear();
  std::size_t coded = held;  // this piece's code bytes, the carried ones too
  bool last = false;
  for (;;) {
    for (; next_ < count_ && coded < room && held + MostRecordCodeBytes <= codes.size(); ++next_) {
      const JournalRecord changed = At(next_);
      const uint8_t* end = PutRecordCode(codes.data() + held, changed, previous_);
      const auto bytes = static_cast<std::size_t>(end - (codes.data() + held));
      held += bytes;
      coded += bytes;
      previous_ = changed.record;
    }
    last = next_ == count_;
    const std::size_t whole = last ? held : held / 3 * 3;
    AppendBase64(piece, std::string_view(reinterpret_cast<const char*>(codes.data()), whole), last);
    std::memmove(codes.data(), codes.data() + whole, held - whole);
    held -= whole;
    if (last || coded >= room) break;
  }
  // Fewer than three bytes are left over.
  carry_.assign(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(held % 3));
  if (last) piece += LineEnd;
  given_ += piece.size();
  return !last;
}

}  // namespace talmera
