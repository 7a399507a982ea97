/*
 * Stands in for a person at the keyboard and reads back what a screen drew. Running out of keys
 * throws KeysExhausted, which RunsToEnd turns into false, so a test can stop a screen at any
 * prompt and look at its cells.
 */
#include "screen_reader.h"

namespace talmera {

ScriptedKeys& ScriptedKeys::Type(std::string_view chars) {
  for (char c : chars) keys_.push_back(PcKey{static_cast<uint8_t>(c), 0});
  return *this;
}

ScriptedKeys& ScriptedKeys::Extended(uint8_t scan) {
  keys_.push_back(PcKey{0, scan});
  return *this;
}

PcKey ScriptedKeys::NextKey(const Console&) {
  if (keys_.empty()) throw KeysExhausted{};
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

bool RunsToEnd(const std::function<void()>& screen) {
  try {
    screen();
    return true;
  } catch (const KeysExhausted&) {
    return false;
  }
}

std::string ScreenText(const Console& console, int column, int row, int length) {
  std::string text;
  for (int c = column; c < column + length && c <= ScreenColumns; ++c) {
    text += static_cast<char>(console.CellAt(c, row).ch);
  }
  return text;
}

std::string WindowText(const Console& console, int column, int row, int length) {
  // Window and screen positions both count from 1, hence the - 1: with the window's left edge at
  // 2, window column 31 is screen column 32.
  return ScreenText(console, console.WindowLeft() + column - 1, console.WindowTop() + row - 1,
                    length);
}

std::string WindowRow(const Console& console, int row) {
  std::string text = WindowText(console, 1, row, console.WindowRight() - console.WindowLeft() + 1);
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

uint8_t WindowAttribute(const Console& console, int column, int row) {
  return console.CellAt(console.WindowLeft() + column - 1, console.WindowTop() + row - 1).attr;
}

void PrepareMenuWindow(Console& console) {
  console.SetWindow(2, 2, 79, 24);
  console.SetTextColour(15);
  console.SetBackground(1);
  console.ClearWindow();
}

}  // namespace talmera
