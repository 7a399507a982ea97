/*
 * Packs changed records into bytes and back, and bytes into base64 text and back. The size and
 * writing functions share GapOf and MaskOf, so the size foretold is the size written, and
 * RecordsOfCodes undoes PutRecordCode. Each code depends on the number of the record before it, so
 * codes can be read only from the first on, in the order written. The base64 functions know
 * nothing of records.
 */
#include "model/journal_record_code.h"

#include <array>
#include <bit>
#include <cstring>

namespace talmera {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The two characters of each twelve bits, so that a group of three bytes takes two looks.
constexpr std::array<char, 2 * 4096> Pairs = [] {
  std::array<char, 2 * 4096> pairs{};
  for (std::size_t bits = 0; bits < 4096; ++bits) {
    pairs[2 * bits] = Alphabet[bits >> 6];
    pairs[2 * bits + 1] = Alphabet[bits & 0x3F];
  }
  return pairs;
}();

constexpr std::array<int8_t, 256> Values = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  // Stopping at 64 leaves out the array's closing NUL; whatever is outside the alphabet, '='
  // included, stays -1.
  for (int i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(Alphabet[i])] = static_cast<int8_t>(i);
  return values;
}();

/// The gap from the record before, zig-zag coded so that a record out of order still fits.
uint64_t GapOf(const JournalRecord& changed, int64_t previous) {
  // Subtracted unsigned because the difference may wrap, which is undefined for signed numbers.
  // The next number in sequence gives 0; record 3 after record 5 gives -3, coded as 5.
  const int64_t gap = static_cast<int64_t>(static_cast<uint64_t>(changed.record) -
                                           static_cast<uint64_t>(previous) - 1);
  const uint64_t sign = gap < 0 ? ~uint64_t{0} : 0;
  return (static_cast<uint64_t>(gap) << 1) ^ sign;
}

/// Bit i set where flag byte i differs. On a little-endian machine the first eight bytes are
/// compared as one word (the top bit of each byte of the difference set where that byte is
/// not zero, the eight gathered by one multiplication), the ninth alone.
uint16_t MaskOf(const JournalRecord& changed) {
  if constexpr (std::endian::native == std::endian::little && FlagByteCount == 9) {
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t Tops = 0x8080808080808080ull;
    constexpr uint64_t Gather = 0x0102040810204080ull;
    uint64_t before = 0;
    uint64_t after = 0;
    std::memcpy(&before, changed.before.data(), sizeof before);
    std::memcpy(&after, changed.after.data(), sizeof after);
    const uint64_t differ = before ^ after;
    // Adding 0x7F to the low seven bits of a byte carries into its top bit unless they are zero,
    // and reaches at most 0xFE, so nothing spills into the next byte. OR-ing `differ` catches a
    // byte whose only difference is its top bit.
    const uint64_t nonZero = (((differ & Low7) + Low7) | differ) & Tops;
    // The flag of byte i, now at bit 8i, meets the factor's bit 56 - 7i and lands on bit 56 + i.
    // No two partial products share a bit, so no carry disturbs the top byte. A difference in byte
    // 2 alone goes from bit 16 to bit 58 and gives mask 4.
    auto mask = static_cast<uint16_t>(((nonZero >> 7) * Gather) >> 56);
    if (changed.before[8] != changed.after[8]) mask = static_cast<uint16_t>(mask | 1u << 8);
    return mask;
  }
  uint16_t mask = 0;
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    if (changed.before[i] != changed.after[i]) mask = static_cast<uint16_t>(mask | 1u << i);
  }
  return mask;
}

/// The bits set in a mask of flag bytes, without the library call that std::popcount is
/// where the processor's own instruction cannot be assumed.
std::size_t BitsIn(uint16_t mask) {
  uint32_t bits = mask;
  bits = bits - ((bits >> 1) & 0x5555u);
  bits = (bits & 0x3333u) + ((bits >> 2) & 0x3333u);
  bits = (bits + (bits >> 4)) & 0x0F0Fu;
  return (bits + (bits >> 8)) & 0x1Fu;
}

}  // namespace

std::size_t RecordCodeBytes(const JournalRecord& changed, int64_t previous) {
  const uint64_t gap = GapOf(changed, previous);
  // Seven bits a byte, rounded up: 127 takes one byte, 128 two. Zero has bit width 0, yet
  // PutRecordCode still writes a byte for it.
  const std::size_t gapBytes =
      gap == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(gap)) + 6) / 7;
  return gapBytes + FlagByteCount + 2 + BitsIn(MaskOf(changed));
}

uint8_t* PutRecordCode(uint8_t* out, const JournalRecord& changed, int64_t previous) {
  uint64_t gap = GapOf(changed, previous);
  // Low seven bits go first, a set top bit meaning that more follow: gap 300 is written 0xAC 0x02.
  do {
    const auto low = static_cast<uint8_t>(gap & 0x7F);
    gap >>= 7;
    *out++ = gap != 0 ? static_cast<uint8_t>(low | 0x80) : low;
  } while (gap != 0);
  for (const uint8_t byte : changed.before) *out++ = byte;
  const uint16_t mask = MaskOf(changed);
  *out++ = static_cast<uint8_t>(mask & 0xFF);
  *out++ = static_cast<uint8_t>(mask >> 8);
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    if ((mask & 1u << i) != 0) *out++ = changed.after[i];
  }
  return out;
}

std::optional<std::vector<JournalRecord>> RecordsOfCodes(std::string_view bytes) {
  std::vector<JournalRecord> records;
  std::size_t at = 0;
  // Must be the `previous` that the first record was written with, or every number read would be
  // shifted.
  int64_t previous = -1;
  const auto next = [&]() -> std::optional<uint8_t> {
    if (at == bytes.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes[at++]);
  };
  while (at < bytes.size()) {
    uint64_t gap = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = next();
      // Shift 63 belongs to the tenth byte, the last that a 64-bit gap can need; an eleventh is
      // refused before it is shifted past the word's width.
      if (!byte || shift > 63) return std::nullopt;
      gap |= static_cast<uint64_t>(*byte & 0x7F) << shift;
      if ((*byte & 0x80) == 0) break;
    }
    const auto delta = static_cast<int64_t>((gap >> 1) ^ (0 - (gap & 1)));
    JournalRecord changed;
    changed.record =
        static_cast<int64_t>(static_cast<uint64_t>(previous) + 1 + static_cast<uint64_t>(delta));
    for (uint8_t& byte : changed.before) {
      const auto read = next();
      if (!read) return std::nullopt;
      byte = *read;
    }
    const auto low = next();
    const auto high = next();
    // Nine flag bytes use only the lowest bit of the high mask byte, so any other bit set means
    // these are not codes.
    if (!low || !high || (*high & 0xFE) != 0) return std::nullopt;
    const auto mask = static_cast<uint16_t>(*low | *high << 8);
    changed.after = changed.before;
    for (std::size_t i = 0; i < FlagByteCount; ++i) {
      if ((mask & 1u << i) == 0) continue;
      const auto read = next();
      if (!read) return std::nullopt;
      changed.after[i] = *read;
    }
    records.push_back(changed);
    previous = changed.record;
  }
  return records;
}

void AppendBase64(std::string& out, std::string_view bytes, bool last) {
  const std::size_t groups = bytes.size() / 3;
  const bool tail = last && groups * 3 < bytes.size();
  const std::size_t from = out.size();
  out.resize(from + 4 * (groups + (tail ? 1 : 0)));
  // Taken after the resize, which may move the string's buffer.
  char* put = out.data() + from;
  const auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3, put += 4) {
    const uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    std::memcpy(put, &Pairs[2 * (group >> 12)], 2);
    std::memcpy(put + 2, &Pairs[2 * (group & 0xFFF)], 2);
  }
  if (!tail) return;
  const bool two = at + 2 == bytes.size();
  // The missing bytes count as zero: a lone 0x4D becomes "TQ==".
  const uint32_t group = byte(at) << 16 | (two ? byte(at + 1) << 8 : 0);
  put[0] = Alphabet[group >> 18];
  put[1] = Alphabet[(group >> 12) & 0x3F];
  put[2] = two ? Alphabet[(group >> 6) & 0x3F] : '=';
  put[3] = '=';
}

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool lastGroup = at + 4 == text.size();
    std::size_t padding = 0;
    uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      if (c == '=' && lastGroup && i >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      const int8_t value = Values[static_cast<unsigned char>(c)];
      // A '=' too early in the text has no value and ends here, as does a character after padding,
      // as in "AB=C".
      if (value < 0 || padding > 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

}  // namespace talmera
