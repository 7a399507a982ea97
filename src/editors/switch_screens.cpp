// Interim: the screens return at once.
#include "editors/switch_screens.h"

namespace talmera {

void EditClearScreen(Console&, SwitchChoice&, uint8_t&) {}
void EditFullScreenEditor(Console&, SwitchChoice&, uint8_t&) {}
void EditHotKeys(Console&, SwitchChoice&, uint8_t&) {}
void EditMailbox(Console&, SwitchChoice&, uint8_t&) {}
void EditScreenPause(Console&, SwitchChoice&, uint8_t&) {}

}  // namespace talmera
