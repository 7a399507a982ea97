/*
 * Keeps the PC text screen in memory: text goes into an array of cells through a window, a cursor
 * and a current attribute, and an observer, if set, is told afterwards. The cursor is held in
 * window coordinates and converted when a cell is touched. Keys come from the key source, unless a
 * scan code is still waiting from the key before.
 */
#include "terminal/console.h"

#include <algorithm>
#include <string>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace talmera {

Console::Console(KeySource& keys) : keys_(keys) {}

// Cells lie row by row: column 80 of row 1 is index 79, column 1 of row 2 is index 80. The range
// is not checked here; SetWindow and MoveCursor keep the cursor on the screen by ignoring
// positions outside it.
Cell& Console::At(int screenColumn, int screenRow) {
  return cells_[static_cast<std::size_t>((screenRow - 1) * ScreenColumns + (screenColumn - 1))];
}

const Cell& Console::CellAt(int screenColumn, int screenRow) const {
  return cells_[static_cast<std::size_t>((screenRow - 1) * ScreenColumns + (screenColumn - 1))];
}

void Console::Changed() {
  if (observer_ != nullptr) observer_->ConsoleChanged(*this);
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > ScreenColumns) return;
  if (top < 1 || top > bottom || bottom > ScreenRows) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  column_ = 1;
  row_ = 1;
  Changed();
}

void Console::ClearWindow() {
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) At(c, r) = Cell{' ', attr_};
  }
  column_ = 1;
  row_ = 1;
  Changed();
}

void Console::ClearToLineEnd() {
  const int r = CursorScreenRow();
  for (int c = CursorScreenColumn(); c <= right_; ++c) At(c, r) = Cell{' ', attr_};
  Changed();
}

void Console::MoveCursor(int column, int row) {
  if (column < 1 || row < 1) return;
  if (column > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  column_ = column;
  row_ = row;
  Changed();
}

void Console::SetTextColour(int colour) {
  colour &= 0xFF;
  // Bits 4-6 alone are kept, which also drops an earlier blink. Colour 20 on background 1 gives
  // 0x80 | 0x10 | 4 = 0x94.
  const uint8_t background = attr_ & 0x70;
  if (colour <= 15) {
    attr_ = static_cast<uint8_t>(background | colour);
  } else {
    attr_ = static_cast<uint8_t>(0x80 | background | (colour % 16));
  }
}

void Console::SetBackground(int colour) {
  // The second modulo brings negative colours into 0..7, so -1 becomes 7; the mask 0x8F keeps
  // blink and foreground.
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((colour % 8 + 8) % 8) << 4);
}

void Console::ScrollWindowUp() {
  // Goes from the top down, so each row is copied before it is overwritten.
  for (int r = top_; r < bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) At(c, r) = At(c, r + 1);
  }
  for (int c = left_; c <= right_; ++c) At(c, bottom_) = Cell{' ', attr_};
}

void Console::NextLine() {
  column_ = 1;
  if (row_ < bottom_ - top_ + 1) {
    ++row_;
  } else {
    ScrollWindowUp();
  }
}

void Console::WriteText(std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  const int width = right_ - left_ + 1;
  for (char ch : text) {
    At(CursorScreenColumn(), CursorScreenRow()) = Cell{static_cast<uint8_t>(ch), attr_};
    // Wraps as soon as the last column is filled, so a character in the window's bottom right cell
    // scrolls it at once.
    if (column_ < width) {
      ++column_;
    } else {
      NextLine();
    }
  }
  Changed();
}

void Console::WriteNumber(int64_t value) { WriteText(std::to_string(value)); }

void Console::WriteLineEnd() {
  NextLine();
  Changed();
}

uint8_t Console::GetKey() {
  if (pendingKey_ >= 0) {
    const auto code = static_cast<uint8_t>(pendingKey_);
    pendingKey_ = -1;
    return code;
  }
  const PcKey key = keys_.NextKey(*this);
  // The scan code waits for the next call; -1 marks "none", since 0 to 255 are possible codes.
  if (key.ch == 0) pendingKey_ = key.scan;
  return key.ch;
}

void Console::ShowScreenImage(std::span<const uint8_t, ScreenImageBytes> image) {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    cells_[i] = Cell{image[2 * i], image[2 * i + 1]};
  }
  Changed();
}

uint8_t Console::UpperCase(uint8_t key) {
  return static_cast<uint8_t>(AsciiUpper(static_cast<char>(key)));
}

std::optional<std::string> CellBytesOf(std::string_view utf8) { return Utf8ToCp437(utf8); }

}  // namespace talmera
