#include "model/journal_entry_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

namespace talmera {

namespace {

constexpr std::string_view FirstRecordStart = "{\"record\":";
constexpr std::string_view RecordStart = ",{\"record\":";
constexpr std::string_view BeforeStart = ",\"before\":\"";
constexpr std::string_view AfterStart = "\",\"after\":\"";
constexpr std::string_view RecordEnd = "\"}";
constexpr std::string_view LineEnd = "]}";  // of the records, then of the entry
constexpr std::size_t NumberDigits = 20;    // an int64_t with its sign
constexpr std::size_t MostRecordBytes = RecordStart.size() + NumberDigits + BeforeStart.size() +
                                        2 * FlagByteCount + AfterStart.size() + 2 * FlagByteCount +
                                        RecordEnd.size();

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

/// The characters of `number` in decimal, its sign included.
std::size_t DecimalSize(int64_t number) {
  constexpr std::array<uint64_t, 20> Powers = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t power = 1;
    for (uint64_t& p : powers) {
      p = power;
      power *= 10;
    }
    return powers;
  }();
  // Setting the lowest bit changes no number's count of digits, and gives 0 its one digit.
  const uint64_t magnitude =
      (number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number)) | 1;
  // The digits of a number of b bits are b * log10(2) rounded down, or one more.
  const auto guess = static_cast<std::size_t>(std::bit_width(magnitude) * 1233 >> 12);
  const std::size_t digits = guess + (magnitude >= Powers[guess] ? 1 : 0);
  return digits + (number < 0 ? 1 : 0);
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutHex(char* out, const FlagBytes& bytes) {
  for (const uint8_t byte : bytes) {
    std::memcpy(out, &HexPairs[2 * std::size_t{byte}], 2);
    out += 2;
  }
  return out;
}

/// One record's text, with the comma that parts it from the one before unless it is the
/// first; `out` has room for MostRecordBytes.
char* PutRecord(char* out, const JournalRecord& changed, bool first) {
  out = Put(out, first ? FirstRecordStart : RecordStart);
  out = std::to_chars(out, out + NumberDigits, changed.record).ptr;
  out = Put(out, BeforeStart);
  out = PutHex(out, changed.before);
  out = Put(out, AfterStart);
  out = PutHex(out, changed.after);
  return Put(out, RecordEnd);
}

}  // namespace

std::string FlagBytesHex(const FlagBytes& bytes) {
  std::string text(2 * bytes.size(), '0');
  PutHex(text.data(), bytes);
  return text;
}

JournalEntryText::JournalEntryText(const JournalEntry& entry, const JournalRecordList& more)
    : head_(EncodeJournalEntryHead(entry)),
      own_(entry.records),
      more_(more),
      count_(entry.records.size() + more.size()) {
  // Each record's text but for its number, a comma before all but the first.
  size_ = head_.size() + LineEnd.size() + count_ * (MostRecordBytes - NumberDigits);
  if (count_ > 0) --size_;
  for (const JournalRecord& changed : own_) size_ += DecimalSize(changed.record);
  for (std::size_t i = 0; i < more_.size(); ++i) size_ += DecimalSize(more_.NumberAt(i));
}

bool JournalEntryText::NextPiece(std::string& piece) {
  piece.clear();
  if (!headGiven_) {
    piece = head_;
    headGiven_ = true;
  }
  const std::size_t start = piece.size();
  piece.resize(std::max(start, PieceBytes) + MostRecordBytes + LineEnd.size());
  char* out = piece.data() + start;
  const char* const full = piece.data() + PieceBytes;
  for (; next_ < own_.size() && out < full; ++next_) out = PutRecord(out, own_[next_], next_ == 0);
  for (; next_ < count_ && out < full; ++next_) {
    out = PutRecord(out, more_[next_ - own_.size()], next_ == 0);
  }
  const bool last = next_ == count_;
  if (last) out = Put(out, LineEnd);
  piece.resize(static_cast<std::size_t>(out - piece.data()));
  return !last;
}

}  // namespace talmera
