// Random sequences of Console operations. After every operation the window lies on the screen,
// the cursor lies in the window, and no cell outside the window has changed (except through
// ShowScreenImage, which owns the whole screen). Clearing, colours, text placement and the
// pending key are checked against what the operations promise.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/console.h"

namespace {

using talmera::Cell;
using talmera::Console;
using talmera::PcKey;
using talmera::ScreenColumns;
using talmera::ScreenImageBytes;
using talmera::ScreenRows;

/// Reads the fuzz input front to back; past its end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Tested before each operation. An operation that begins with too few bytes left still finishes,
  // on zeros from Byte().
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The cast makes values with the top bit set negative, so two 0xFF bytes give -1 and the colour
  // operations also see negative numbers.
  int Signed16() { return static_cast<int16_t>(Byte() | Byte() << 8); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

/// Keys taken from the fuzz input; each key's bytes are its character and its scan code.
class InputKeys : public talmera::KeySource {
 public:
  explicit InputKeys(Input& input) : input_(input) {}
  PcKey NextKey(const Console&) override {
    // The count and the last key let the GetKey step tell whether Console read a key, and which
    // one it must have returned.
    ++taken;
    last = PcKey{input_.Byte(), input_.Byte()};
    return last;
  }
  int taken = 0;
  PcKey last;

 private:
  // Shared with the operation loop, so a key read by Console uses up bytes that would otherwise
  // choose later operations. The Input must outlive this object.
  Input& input_;
};

// Aborting makes the fuzzer record the input as a crash. Unlike assert, this also works when
// NDEBUG is defined.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "console invariant broken: %s\n", what);
  std::abort();
}

using Screen = std::array<Cell, ScreenColumns * ScreenRows>;

// Copies the screen row by row, from 1-based coordinates to a 0-based index: with 80 columns,
// column 3 of row 2 is element 82. CheckInvariants must use the same formula.
Screen Snapshot(const Console& console) {
  Screen screen;
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      screen[static_cast<std::size_t>((r - 1) * ScreenColumns + c - 1)] = console.CellAt(c, r);
    }
  }
  return screen;
}

// Takes screen coordinates, not the window-relative ones of CursorColumn and CursorRow. All four
// borders belong to the window.
bool InWindow(const Console& console, int column, int row) {
  return column >= console.WindowLeft() && column <= console.WindowRight() &&
         row >= console.WindowTop() && row <= console.WindowBottom();
}

// Runs after an operation, with the snapshot taken before it. The window is the one now in force,
// so after SetWindow the cells outside the new window are compared.
void CheckInvariants(const Console& console, const Screen& before, bool wholeScreen) {
  Require(console.WindowLeft() >= 1 && console.WindowLeft() <= console.WindowRight() &&
              console.WindowRight() <= ScreenColumns,
          "window columns on the screen");
  Require(console.WindowTop() >= 1 && console.WindowTop() <= console.WindowBottom() &&
              console.WindowBottom() <= ScreenRows,
          "window rows on the screen");
  // The cursor counts from 1 inside the window: a window over columns 11 to 20 allows cursor
  // columns 1 to 10.
  Require(console.CursorColumn() >= 1 &&
              console.CursorColumn() <= console.WindowRight() - console.WindowLeft() + 1,
          "cursor column in the window");
  Require(console.CursorRow() >= 1 &&
              console.CursorRow() <= console.WindowBottom() - console.WindowTop() + 1,
          "cursor row in the window");
  if (wholeScreen) return;
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      if (InWindow(console, c, r)) continue;
      Require(
          console.CellAt(c, r) == before[static_cast<std::size_t>((r - 1) * ScreenColumns + c - 1)],
          "no cell outside the window changes");
    }
  }
}

/// How many characters fit from the cursor to the window's last cell.
int RoomLeft(const Console& console) {
  // The cell under the cursor counts as free. In a window 10 wide and 3 high with the cursor at
  // column 8 of row 2, one full row and 3 cells remain, 13 in all.
  const int width = console.WindowRight() - console.WindowLeft() + 1;
  const int height = console.WindowBottom() - console.WindowTop() + 1;
  return (height - console.CursorRow()) * width + (width - console.CursorColumn() + 1);
}

void WriteTextChecked(Console& console, const std::string& text) {
  // The window, cursor and attribute are read before the write, because writing moves the cursor
  // and the expected positions start from the old one.
  const int width = console.WindowRight() - console.WindowLeft() + 1;
  const int startColumn = console.CursorColumn();
  const int startRow = console.CursorRow();
  const uint8_t attr = console.Attribute();
  // Only the first 255 characters are expected on the screen; the repeated-x operation makes texts
  // of up to 510.
  const std::size_t written = std::min<std::size_t>(text.size(), 255);
  // A text that exactly fills the room counts as scrolling too, since the cursor has to go past
  // the last cell. After a scroll the characters are no longer at the positions computed below, so
  // only the general invariants are checked.
  const bool scrolls = static_cast<int>(written) >= RoomLeft(console);
  console.WriteText(text);
  if (scrolls) return;
  for (std::size_t i = 0; i < written; ++i) {
    // Counted from the left edge of the starting row. With width 10 and start column 8, the
    // character at i = 4 has offset 11, which is the window's second column, one row further down.
    const int offset = startColumn - 1 + static_cast<int>(i);
    const int column = console.WindowLeft() + offset % width;
    const int row = console.WindowTop() + startRow - 1 + offset / width;
    Require(console.CellAt(column, row) == Cell{static_cast<uint8_t>(text[i]), attr},
            "written text lands at the cursor and wraps in the window");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input input(data, size);
  InputKeys keys(input);
  Console console(keys);
  // The test's own model of the scan code Console owes the next GetKey, kept across operations. -1
  // means none, because 0 is a possible scan code.
  int pendingScan = -1;

  // The step limit bounds the time of a long input, as each step copies and compares the whole
  // screen.
  for (int step = 0; step < 400 && !input.Empty(); ++step) {
    const Screen before = Snapshot(console);
    bool wholeScreen = false;
    switch (input.Byte() % 12) {
      case 0: {
        // Columns range from -1 to 82 and rows from -1 to 26, so values just beyond both edges of
        // the screen occur, as do reversed borders.
        const int left = input.Byte() % 84 - 1, top = input.Byte() % 28 - 1;
        const int right = input.Byte() % 84 - 1, bottom = input.Byte() % 28 - 1;
        const bool valid = left >= 1 && left <= right && right <= ScreenColumns && top >= 1 &&
                           top <= bottom && bottom <= ScreenRows;
        const int oldLeft = console.WindowLeft(), oldTop = console.WindowTop();
        console.SetWindow(left, top, right, bottom);
        if (valid) {
          Require(console.WindowLeft() == left && console.WindowTop() == top &&
                      console.WindowRight() == right && console.WindowBottom() == bottom,
                  "a valid window is taken");
          Require(console.CursorColumn() == 1 && console.CursorRow() == 1,
                  "a new window puts the cursor at (1, 1)");
        } else {
          Require(console.WindowLeft() == oldLeft && console.WindowTop() == oldTop,
                  "an invalid window is ignored");
        }
        break;
      }
      case 1:
        console.ClearWindow();
        for (int r = console.WindowTop(); r <= console.WindowBottom(); ++r) {
          for (int c = console.WindowLeft(); c <= console.WindowRight(); ++c) {
            Require(console.CellAt(c, r) == Cell{' ', console.Attribute()},
                    "the window is cleared in the current attribute");
          }
        }
        Require(console.CursorColumn() == 1 && console.CursorRow() == 1,
                "clearing puts the cursor at (1, 1)");
        break;
      case 2: {
        const int column = console.CursorColumn(), row = console.CursorRow();
        console.ClearToLineEnd();
        Require(console.CursorColumn() == column && console.CursorRow() == row,
                "clearing to the line end keeps the cursor");
        // Cells are addressed on the screen, so the loop starts from the cursor's screen column,
        // not its column in the window. The cell under the cursor is cleared too.
        for (int c = console.CursorScreenColumn(); c <= console.WindowRight(); ++c) {
          Require(console.CellAt(c, console.CursorScreenRow()) == Cell{' ', console.Attribute()},
                  "the line is blank to the window's edge");
        }
        break;
      }
      case 3: {
        const int column = input.Byte() % 84 - 1, row = input.Byte() % 28 - 1;
        // Positions outside the window are passed on purpose; CheckInvariants then requires that
        // the cursor is still inside it.
        console.MoveCursor(column, row);
        break;
      }
      case 4: {
        const int colour = input.Signed16();
        const uint8_t background = console.Attribute() & 0x70;
        console.SetTextColour(colour);
        // Only the low byte counts. Colour 20 gives 0x80 | 4 = 0x84, and -1 becomes 255 and gives
        // 0x8F; the old background bits are then added.
        const int expected =
            (colour & 0xFF) <= 15 ? (colour & 0xFF) : 0x80 | ((colour & 0xFF) % 16);
        Require(console.Attribute() == (background | expected),
                "text colour: foreground, blink above 15, background kept");
        break;
      }
      case 5: {
        const int colour = input.Signed16();
        // The mask keeps the low four foreground bits and the blink bit, leaving out the three
        // background bits.
        const uint8_t rest = console.Attribute() & 0x8F;
        console.SetBackground(colour);
        Require((console.Attribute() & 0x8F) == rest, "background leaves foreground and blink");
        // The remainder of a negative number is negative in C++, so 8 is added before the second
        // remainder: -3 gives 5.
        Require(((console.Attribute() >> 4) & 7) == ((colour % 8) + 8) % 8,
                "background is the colour mod 8");
        break;
      }
      case 6: {
        std::string text(input.Byte() % 64, '\0');
        // Any byte may occur, control codes included, and WriteTextChecked expects each one as a
        // character in a cell.
        for (char& ch : text) ch = static_cast<char>(input.Byte());
        WriteTextChecked(console, text);
        break;
      }
      case 7:
        WriteTextChecked(console, std::string(input.Byte() + input.Byte(), 'x'));
        break;
      case 8: {
        const int64_t value = input.Signed16();
        WriteTextChecked(console, std::to_string(value));
        break;
      }
      case 9:
        console.WriteLineEnd();
        // The row is not compared here, only held inside the window by CheckInvariants.
        Require(console.CursorColumn() == 1, "a line end goes to column 1");
        break;
      case 10: {
        const int takenBefore = keys.taken;
        const uint8_t code = console.GetKey();
        // The model is consulted first, as a pending code must be delivered without touching the
        // key source.
        if (pendingScan >= 0) {
          Require(code == pendingScan && keys.taken == takenBefore,
                  "a pending scan code comes first, without reading a key");
          pendingScan = -1;
        } else {
          Require(keys.taken == takenBefore + 1 && code == keys.last.ch,
                  "without a pending code, one key is read and its character given");
          // Character 0 announces that a scan code follows. A key {0, 72} gives 0 now and 72 on
          // the next call, whatever operations come between.
          if (code == 0) pendingScan = keys.last.scan;
        }
        break;
      }
      case 11: {
        std::array<uint8_t, ScreenImageBytes> image{};
        // Once the input runs out the remaining bytes are 0, so a short input still gives a
        // complete image.
        for (uint8_t& byte : image) byte = input.Byte();
        const int column = console.CursorColumn(), row = console.CursorRow();
        const uint8_t attr = console.Attribute();
        console.ShowScreenImage(image);
        // Each cell takes two bytes, character then attribute. The first and last cells stand for
        // the whole image.
        Require(console.CellAt(1, 1) == Cell{image[0], image[1]} &&
                    console.CellAt(80, 25) ==
                        Cell{image[ScreenImageBytes - 2], image[ScreenImageBytes - 1]},
                "the image fills the screen");
        Require(console.CursorColumn() == column && console.CursorRow() == row &&
                    console.Attribute() == attr,
                "the image leaves cursor and attribute");
        wholeScreen = true;
        break;
      }
    }
    CheckInvariants(console, before, wholeScreen);
    // The step number serves as the test byte, so a run of at least 256 steps covers every byte
    // value.
    Require(Console::UpperCase(static_cast<uint8_t>(step)) ==
                ((step & 0xFF) >= 'a' && (step & 0xFF) <= 'z' ? (step & 0xFF) - 32 : (step & 0xFF)),
            "UpperCase changes only a-z");
  }
  return 0;
}
