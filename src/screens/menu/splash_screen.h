#pragma once

#include <array>
#include <cstdint>

#include "terminal/console.h"

namespace talmera {

/// The start-up picture: 25 rows of 80 (character, attribute) cells.
const std::array<uint8_t, ScreenImageBytes>& SplashImage();

/// Shows the splash image, narrows the text window to the inside of its frame and waits
/// for one key.
void ShowSplashScreen(Console& console);

}  // namespace talmera
