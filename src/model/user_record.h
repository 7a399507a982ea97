// The user record of USERS.DAT and the three bit-set fields that Talmera changes. Every other
// byte of a record belongs to the host and is copied unchanged.
#pragma once

#include <array>
#include <cstdint>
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

/// Includes element e in the field: its bit becomes 1, nothing else changes. An element
/// outside the field's range changes nothing.
void IncludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element);
/// Excludes element e from the field: its bit becomes 0, nothing else changes. An element
/// outside the field's range changes nothing.
void ExcludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element);
/// Whether element e is in the field (never for one outside its range).
bool HasElement(std::span<const uint8_t, UserRecordSize> record, BitSetField field, int element);

}  // namespace talmera
