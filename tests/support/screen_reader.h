// Screen tests: a scripted key source and readers of the console model's cells.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "terminal/console.h"

namespace talmera {

/// Thrown by ScriptedKeys when a screen asks for a key after the script has run out.
struct KeysExhausted {};

class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view chars) { Type(chars); }

  /// Each character is one key with that character code.
  ScriptedKeys& Type(std::string_view chars);
  /// A key without a character code: 0, then its scan code.
  ScriptedKeys& Extended(uint8_t scan);

  PcKey NextKey(const Console& console) override;
  std::size_t Remaining() const { return keys_.size(); }

 private:
  std::deque<PcKey> keys_;
};

/// Runs a screen until it returns (true) or waits for a key the script does not have (false).
bool RunsToEnd(const std::function<void()>& screen);

/// Text of `length` cells from window position (column, row) of the current window.
std::string WindowText(const Console& console, int column, int row, int length);
/// A whole window row, trailing blanks removed.
std::string WindowRow(const Console& console, int row);
/// Attribute at a window position.
uint8_t WindowAttribute(const Console& console, int column, int row);
/// Text of `length` cells from screen position (column, row).
std::string ScreenText(const Console& console, int column, int row, int length);

/// The state every screen after the first main menu draws in: window (2,2)-(79,24), white on
/// blue.
void PrepareMenuWindow(Console& console);

}  // namespace talmera
