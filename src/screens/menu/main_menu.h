#pragma once

#include <cstdint>

#include "terminal/console.h"

namespace talmera {

/// Draws the main menu on blue and returns when a command key was pressed, with the key
/// upper-cased in menuChoice: one of A C E F H M R S Q W.
void ShowMainMenu(Console& console, uint8_t& menuChoice);

}  // namespace talmera
