// Start-up, the main loop with its command table, and the end of the run.
#pragma once

#include <cstdint>

#include "model/data_paths.h"
#include "model/pending_changes.h"
#include "terminal/console.h"

namespace talmera {

/// Everything the run keeps: created once and handed down by reference.
struct Program {
  PendingChanges pending;
  RunState run;
  DataPaths paths;
  uint8_t menuChoice = 0;
};

enum class RunEnd {
  Normal,   // the screen was given back light grey on black
  Aborted,  // the configuration could not be read; the error lines stay on the screen
};

/// Runs the whole program on the console: start-up, splash screen, main loop, end of run.
RunEnd RunProgram(Console& console, Program& program);

/// Runs the command of program.menuChoice.
void RunCommand(Console& console, Program& program);

}  // namespace talmera
