// The 80x25 PC text screen as a model: cells, text window, cursor, attribute and the key
// reader with its one pending code. Nothing here knows about terminals; a KeySource delivers
// the keys and a ConsoleObserver is told when cells change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talmera {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr std::size_t ScreenImageBytes = ScreenColumns * ScreenRows * 2;

/// One screen cell: a code page 437 character and a PC attribute
/// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

/// A key as the PC keyboard reports it: a character code, or 0 and a scan code for a key
/// that has no character.
struct PcKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
};

class Console;

/// Where keys come from: the terminal, or a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  /// Waits for the next key. The console is passed so that a terminal can show it first.
  virtual PcKey NextKey(const Console& console) = 0;
};

/// Told after every operation that changed cells or the cursor; the terminal uses it to
/// bring itself up to date at its own pace.
class ConsoleObserver {
 public:
  virtual ~ConsoleObserver() = default;
  virtual void ConsoleChanged(const Console& console) = 0;
};

class Console {
 public:
  explicit Console(KeySource& keys);

  void SetObserver(ConsoleObserver* observer) { observer_ = observer; }

  /// Screen coordinates, 1-based; ignored unless 1 <= left <= right <= 80 and
  /// 1 <= top <= bottom <= 25. The cursor goes to the window's (1, 1).
  void SetWindow(int left, int top, int right, int bottom);
  /// Window cells blank in the current attribute; cursor to (1, 1).
  void ClearWindow();
  /// Blanks from the cursor to the window's right edge; the cursor stays.
  void ClearToLineEnd();
  /// Window coordinates, 1-based; ignored outside the window.
  void MoveCursor(int column, int row);
  /// 0-15: foreground, blink off; above 15: foreground colour mod 16, blink on.
  void SetTextColour(int colour);
  /// Background = colour mod 8.
  void SetBackground(int colour);
  /// Writes at the cursor in the current attribute, wrapping at the window's right edge and
  /// scrolling the window up below its bottom row. At most 255 characters are written.
  void WriteText(std::string_view text);
  /// Decimal, '-' when negative, no leading blanks or zeros.
  void WriteNumber(int64_t value);
  /// Cursor to column 1 of the next row, scrolling as WriteText does.
  void WriteLineEnd();
  /// A pending code first; otherwise the next key, and a key without a character code gives
  /// 0 and leaves its scan code pending.
  uint8_t GetKey();
  /// Changes nothing, but tells the observer as a change would: a long loop that draws only
  /// now and then calls it between its drawings, so that the terminal still takes note of the
  /// break key and of its signals at once.
  void KeepUp() { Changed(); }
  /// Copies 25 x 80 (character, attribute) pairs to the screen; window, cursor and attribute
  /// are unchanged.
  void ShowScreenImage(std::span<const uint8_t, ScreenImageBytes> image);

  /// 'a'-'z' become 'A'-'Z'; other codes are unchanged.
  static uint8_t UpperCase(uint8_t key);

  // Read access for the terminal and for tests.
  const Cell& CellAt(int screenColumn, int screenRow) const;
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }
  /// The cursor in window coordinates.
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  /// The cursor in screen coordinates.
  int CursorScreenColumn() const { return left_ + column_ - 1; }
  int CursorScreenRow() const { return top_ + row_ - 1; }
  uint8_t Attribute() const { return attr_; }

 private:
  Cell& At(int screenColumn, int screenRow);
  void NextLine();
  void ScrollWindowUp();
  void Changed();

  KeySource& keys_;
  ConsoleObserver* observer_ = nullptr;
  std::array<Cell, ScreenColumns * ScreenRows> cells_{};
  int left_ = 1, top_ = 1, right_ = ScreenColumns, bottom_ = ScreenRows;
  int column_ = 1, row_ = 1;
  uint8_t attr_ = 7;
  int pendingKey_ = -1;
};

/// UTF-8 text as the bytes of the PC character set that the cells hold; nothing when a
/// character has no such byte.
std::optional<std::string> CellBytesOf(std::string_view utf8);

}  // namespace talmera
