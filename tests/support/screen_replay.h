// Screen tests that stop a screen at some key, look at it, then type on: each Run starts the
// screen afresh on a new console with every key typed so far.
#pragma once

#include <functional>
#include <optional>

#include "screen_reader.h"
#include "terminal/console.h"

namespace talmera {

class ScreenReplay {
 public:
  /// The keys typed so far; Run replays all of them.
  ScriptedKeys script;

  /// Runs `screen` on a new console in the menu window (white on blue) with every key of
  /// `script`; true when it returned, false when it waited for a key the script lacks. The
  /// screen must set up its own state, since every run starts from the first key.
  bool Run(const std::function<void(Console&)>& screen);

  /// The console of the last run.
  const Console& Screen() const { return *console_; }
  /// Keys of the script that the last run left unread.
  std::size_t KeysLeft() const { return keys_.Remaining(); }

 private:
  ScriptedKeys keys_;
  std::optional<Console> console_;
};

}  // namespace talmera
