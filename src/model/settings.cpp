/*
 * Reads a setting from its record bit; for the mailbox, a clear bit gives true.
 */
#include "model/settings.h"

namespace talmera {

bool HasChoiceOne(std::span<const uint8_t, UserRecordSize> record, const OnOffSetting& setting) {
  return HasElement(record, setting.field, setting.element) == setting.presentMeansChoiceOne;
}

}  // namespace talmera
