#pragma once

#include "model/pending_changes.h"
#include "terminal/console.h"

namespace talmera {

/// The reset screen behind the menu key R: asks, resets on Y, shows the outcome, waits.
void ResetAllSettings(Console& console, PendingChanges& pending, RunState& run);

}  // namespace talmera
