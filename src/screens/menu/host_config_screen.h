// Start-up's reading of QUENDRIX.DAT, and its error screen.
#pragma once

#include <cstdint>

#include "model/data_paths.h"
#include "terminal/console.h"

namespace talmera {

/// Reads QUENDRIX.DAT from the current directory and derives the paths. When the file cannot
/// be opened with read and write access, writes the two error lines on the whole screen and
/// sets fatalError, leaving the paths alone; a file shorter than one record ends the program
/// through the I/O failure stop (100).
void LoadHostConfig(Console& console, DataPaths& paths, uint8_t& fatalError);

}  // namespace talmera
