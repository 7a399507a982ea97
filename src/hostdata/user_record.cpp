/*
 * Sets, clears and tests single bits of a user record held as raw bytes. Each operation has
 * PlaceOf turn an element into a byte offset and a mask, then works on that one byte, so the other
 * elements keep their values.
 */
#include "hostdata/user_record.h"

#include <cassert>

namespace talmera {

namespace {
struct BitPlace {
  std::size_t byte;
  uint8_t mask;
};

BitPlace PlaceOf(BitSetField field, int element) {
  assert(element >= field.firstElement &&
         element < field.firstElement + static_cast<int>(8 * field.bytes));
  // Bits count up from the lowest: 'Z' (90) in arFlags has index 26, so byte 375 + 3 = 378 and
  // mask 1 << 2 = 0x04.
  const int index = element - field.firstElement;
  return {field.offset + static_cast<std::size_t>(index / 8),
          static_cast<uint8_t>(1u << (index % 8))};
}
}  // namespace

void IncludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element) {
  const BitPlace place = PlaceOf(field, element);
  record[place.byte] = static_cast<uint8_t>(record[place.byte] | place.mask);
}

void ExcludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element) {
  const BitPlace place = PlaceOf(field, element);
  record[place.byte] = static_cast<uint8_t>(record[place.byte] & ~place.mask);
}

bool HasElement(std::span<const uint8_t, UserRecordSize> record, BitSetField field, int element) {
  const BitPlace place = PlaceOf(field, element);
  return (record[place.byte] & place.mask) != 0;
}

}  // namespace talmera
