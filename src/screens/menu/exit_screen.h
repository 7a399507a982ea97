#pragma once

#include <cstdint>

#include "terminal/console.h"

namespace talmera {

/// Sets quitRequested at once when nothing is unwritten; otherwise asks first.
void ConfirmExit(Console& console, uint8_t changesWritten, uint8_t& quitRequested);

}  // namespace talmera
