#include "model/user_record.h"

#include <optional>

namespace talmera {

namespace {
struct BitPlace {
  std::size_t byte;
  uint8_t mask;
};

/// Where element e of the field is stored; nothing for an element outside the field, which
/// (as with a set of 0..255 stored back over the field's bytes alone) changes nothing.
std::optional<BitPlace> PlaceOf(BitSetField field, int element) {
  const int index = element - field.firstElement;
  if (index < 0 || index >= static_cast<int>(8 * field.bytes)) return std::nullopt;
  return BitPlace{field.offset + static_cast<std::size_t>(index / 8),
                  static_cast<uint8_t>(1u << (index % 8))};
}
}  // namespace

void IncludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element) {
  if (const auto place = PlaceOf(field, element)) {
    record[place->byte] = static_cast<uint8_t>(record[place->byte] | place->mask);
  }
}

void ExcludeElement(std::span<uint8_t, UserRecordSize> record, BitSetField field, int element) {
  if (const auto place = PlaceOf(field, element)) {
    record[place->byte] = static_cast<uint8_t>(record[place->byte] & ~place->mask);
  }
}

bool HasElement(std::span<const uint8_t, UserRecordSize> record, BitSetField field, int element) {
  const auto place = PlaceOf(field, element);
  return place && (record[place->byte] & place->mask) != 0;
}

}  // namespace talmera
