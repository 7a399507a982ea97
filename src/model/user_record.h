// The user record of USERS.DAT and the three bit-set fields that Talmera changes. Every other
// byte of a record belongs to the host and is copied unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace talmera {

inline constexpr std::size_t UserRecordSize = 1567;
using UserRecord = std::array<uint8_t, UserRecordSize>;

/// A bit-set field of the record: its offset, width in bytes and lowest element.
struct BitSetField {
  std::size_t offset;
  std::size_t bytes;
  int firstElement;
};

inline constexpr BitSetField AcFlagsField{370, 3, 0};      // elements 0..23
inline constexpr BitSetField OptionFlagsField{373, 2, 0};  // elements 0..15
inline constexpr BitSetField ArFlagsField{375, 4, 64};     // elements 64..95

/// The bytes that hold the three fields, 370..378: the only bytes a pass may change.
inline constexpr std::size_t FlagBytesOffset = AcFlagsField.offset;
inline constexpr std::size_t FlagByteCount =
    ArFlagsField.offset + ArFlagsField.bytes - AcFlagsField.offset;

/// The sysop's own account is the file's second record (records counted from 0).
inline constexpr int64_t SysopRecordNumber = 1;

/// Where an element of a field is stored: a byte of the record and the bit's mask in it.
struct BitPlace {
  std::size_t byte;
  uint8_t mask;
};

/// Where element e of the field is stored; nothing for an element outside the field, which
/// (as with a set of 0..255 stored back over the field's bytes alone) changes nothing.
constexpr std::optional<BitPlace> PlaceOf(const BitSetField& field, int element) {
  const int index = element - field.firstElement;
  if (index < 0 || index >= static_cast<int>(8 * field.bytes)) return std::nullopt;
  return BitPlace{field.offset + static_cast<std::size_t>(index / 8),
                  static_cast<uint8_t>(1u << (index % 8))};
}

/// Includes element e in the field: its bit becomes 1, nothing else changes. An element
/// outside the field's range changes nothing.
void IncludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element);
/// Excludes element e from the field: its bit becomes 0, nothing else changes. An element
/// outside the field's range changes nothing.
void ExcludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element);
/// Whether element e is in the field (never for one outside its range). Inline: the scans ask
/// it of every flag of every record.
inline bool HasElement(std::span<const uint8_t, UserRecordSize> record, const BitSetField& field,
                       int element) {
  const auto place = PlaceOf(field, element);
  return place && (record[place->byte] & place->mask) != 0;
}

}  // namespace talmera
