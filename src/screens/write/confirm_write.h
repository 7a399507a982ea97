// The write confirmation screen: every pending change in readable form, then the three
// questions that decide whether, how and with what safety net the user file is rewritten.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/pending_changes.h"
#include "terminal/console.h"

namespace talmera {

/// Shows the pending changes and asks the three questions. writeConfirmed is always written;
/// includeSysop and makeBackup only when the first answer is Y. The screen is left as drawn.
/// Where USERS.DAT's other writers cannot be seen, `unseenOn` names its file system, and two
/// lines above the questions say so.
void ConfirmWrite(Console& console, PendingChanges pending, uint8_t& writeConfirmed,
                  uint8_t& includeSysop, uint8_t& makeBackup, std::string_view unseenOn = {});

}  // namespace talmera
