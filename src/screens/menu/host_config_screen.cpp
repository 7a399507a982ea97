/*
 * Turns the outcome of reading the host configuration into one of three results: an error screen
 * with fatalError set, a stop of the program, or the paths handed to the caller.
 */
#include "screens/menu/host_config_screen.h"

#include <array>

#include "engine/host_config.h"
#include "screens/kit/colours.h"
#include "screens/kit/screen_lines.h"

namespace talmera {

namespace {

// Screen positions: no text window has been set yet. Each line ends with a line end.
constexpr std::array<ScreenLine, 2> OpenErrorLines = {{
    {16, 12, LightRedColour, "Error occured trying to open QUENDRIX.DAT file.", true},
    {16, 13, WhiteColour, "You MUST run this from your main BBS directory.", true},
}};

// The grey is set last because DrawScreen ends by setting white.
void ShowOpenError(Console& console) {
  DrawScreen(console, OpenErrorLines);
  console.SetTextColour(LightGreyColour);
}

}  // namespace

void LoadHostConfig(Console& console, DataPaths& paths, uint8_t& fatalError) {
  // Cleared first, so that the caller's test reflects this read alone.
  fatalError = 0;
  const HostConfigOutcome outcome = ReadHostConfig();
  switch (outcome.status) {
    case HostConfigStatus::CannotOpen:
      fatalError = 1;
      ShowOpenError(console);
      return;
    case HostConfigStatus::IoFailed:
      // This ends the program, so control does not run on into the Read case.
      IoFailureStop(outcome.failure.error, outcome.failure.site);
    case HostConfigStatus::Read:
      paths = outcome.paths;
      return;
  }
}

}  // namespace talmera
