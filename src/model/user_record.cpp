/*
 * Sets or clears one bit of a flag field in place, with PlaceOf turning the element into a byte
 * and mask.
 */
#include "model/user_record.h"

namespace talmera {

void IncludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element) {
  if (const auto place = PlaceOf(field, element)) {
    // Element 11 of AcFlagsField, for example, is byte 371, mask 0x08.
    record[place->byte] = static_cast<uint8_t>(record[place->byte] | place->mask);
  }
}

void ExcludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element) {
  if (const auto place = PlaceOf(field, element)) {
    record[place->byte] = static_cast<uint8_t>(record[place->byte] & ~place->mask);
  }
}

}  // namespace talmera
