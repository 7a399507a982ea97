// The five on/off setting screens: one screen routine driven by five rows of texts.
#pragma once

#include <cstdint>

#include "control/pending_changes.h"
#include "platform/console.h"

namespace talmera {

void EditClearScreen(Console& console, SwitchChoice& clearScreen, uint8_t& changesWritten);
void EditFullScreenEditor(Console& console, SwitchChoice& fullScreenEditor,
                          uint8_t& changesWritten);
void EditHotKeys(Console& console, SwitchChoice& hotKeys, uint8_t& changesWritten);
void EditMailbox(Console& console, SwitchChoice& mailbox, uint8_t& changesWritten);
void EditScreenPause(Console& console, SwitchChoice& screenPause, uint8_t& changesWritten);

}  // namespace talmera
