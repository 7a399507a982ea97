// The five on/off setting screens: one screen routine driven by five rows of texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/pending_changes.h"
#include "platform/console.h"

namespace talmera {

/// The texts and columns that make one on/off setting screen. The rows are fixed: title on 2,
/// prompt line on 4, options 0, 1 and 2 on 6, 8 and 10.
struct SwitchScreen {
  std::string_view title;
  std::string_view prompt;
  std::string_view option1;
  std::string_view option2;
  int titleColumn;
  int promptColumn;
  int optionColumn;
  std::string_view echo;
};

/// Draws `screen`, takes a choice of 0, 1 or 2 into `field` and asks for confirmation; on N
/// the whole screen is drawn again. Returns only after a Y, and then clears `changesWritten`
/// when the confirmed choice is above 0.
void EditSwitch(Console& console, const SwitchScreen& screen, SwitchChoice& field,
                uint8_t& changesWritten);

void EditClearScreen(Console& console, SwitchChoice& clearScreen, uint8_t& changesWritten);
void EditFullScreenEditor(Console& console, SwitchChoice& fullScreenEditor,
                          uint8_t& changesWritten);
void EditHotKeys(Console& console, SwitchChoice& hotKeys, uint8_t& changesWritten);
void EditMailbox(Console& console, SwitchChoice& mailbox, uint8_t& changesWritten);
void EditScreenPause(Console& console, SwitchChoice& screenPause, uint8_t& changesWritten);

}  // namespace talmera
