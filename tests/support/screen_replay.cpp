/*
 * Replays a copy of the script on a new console, so reading keys does not shorten the script.
 */
#include "screen_replay.h"

namespace talmera {

bool ScreenReplay::Run(const std::function<void(Console&)>& screen) {
  keys_ = script;
  console_.emplace(keys_);
  PrepareMenuWindow(*console_);
  return RunsToEnd([&] { screen(*console_); });
}

}  // namespace talmera
