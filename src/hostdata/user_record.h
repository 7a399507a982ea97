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

/// Elements of acFlags for the AC flags, in the storage order of acSelected:
/// A C E K L M P U V 1 2 3 4 *.
inline constexpr std::array<int, 14> AcFlagElements = {4, 1, 7, 8, 0, 9, 6, 3, 2,
                                                       20, 21, 22, 23, 5};
/// Element of arFlags for the AR flag '@' + i (i = 0..26, in the order of arSelected) is
/// 64 + i, its character code.
inline constexpr int FirstArFlagElement = 64;

inline constexpr int HotKeysElement = 11;       // acFlags; present: on
inline constexpr int ScreenPauseElement = 13;   // acFlags; present: on
inline constexpr int MailboxClosedElement = 19; // acFlags, byte 372 mask 0x08; present: closed
inline constexpr int ClearScreenElement = 7;    // optionFlags; present: on
inline constexpr int FullScreenEditorElement = 9;  // optionFlags; present: on

/// Includes element e in the field: its bit becomes 1, nothing else changes. An element
/// outside the field's range changes nothing.
void IncludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element);
/// Excludes element e from the field: its bit becomes 0, nothing else changes. An element
/// outside the field's range changes nothing.
void ExcludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element);
/// Whether element e is in the field (never for one outside its range).
bool HasElement(std::span<const uint8_t, UserRecordSize> record, BitSetField field, int element);

}  // namespace talmera
