// The on/off settings' screen: one screen routine driven by the settings table's rows.
#pragma once

#include <cstdint>

#include "model/settings.h"
#include "terminal/console.h"

namespace talmera {

/// Draws the setting's screen, takes a choice of 0, 1 or 2 into `field` and asks for
/// confirmation; on N the whole screen is drawn again. Returns only after a Y, and then clears
/// `changesWritten` when the confirmed choice is above 0.
void EditSwitch(Console& console, const OnOffSetting& setting, SwitchChoice& field,
                uint8_t& changesWritten);

}  // namespace talmera
