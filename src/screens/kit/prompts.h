// The prompt patterns that every screen uses: the yes/no question, the numbered choice with
// its echo and confirmation, the key toggling loop and the press-a-key pause.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "screens/kit/colours.h"
#include "terminal/console.h"

namespace talmera {

inline constexpr uint8_t EnterKey = 13;

/// MoveCursor to (column, row), then WriteText. The screens' way of placing a text.
void WriteAt(Console& console, int column, int row, std::string_view text);

/// Writes the question at (column, row) and reads keys, upper-cased, until Y or N; the
/// question is written again in its place before each further key. Returns 'Y' or 'N'.
uint8_t AskYesNo(Console& console, int column, int row, std::string_view question);

/// What a key other than Y or N does at a numbered choice's confirmation.
enum class OtherKeyAtConfirmation {
  Ignored,     // the question waits for another key
  AsksChoice,  // back to "Enter your choice: "; the echo and question stay on the screen
};

/// The numbered choice: "Enter your choice: " at (28, 20) until one of `digits` is typed,
/// the value stored in `setting` at once, the echo text and the value at (31, 22), the
/// question at (18, 23). Returns the answer, 'Y' or 'N'; the caller redraws on N.
uint8_t AskNumberedChoice(Console& console, std::string_view digits, std::string_view echo,
                          std::string_view question, int16_t& setting,
                          OtherKeyAtConfirmation otherKey);

/// After a confirmed choice: a stored value above 0 means something is now unwritten.
void NoteConfirmedChoice(int16_t setting, uint8_t& changesWritten);

/// The flag editors' loop: draws the line at (column, row) with `drawLine`, reads a key,
/// upper-cases it and hands it to `toggle`, until the key is EnterKey.
void RunToggleLoop(Console& console, int column, int row,
                   const std::function<void(Console&)>& drawLine,
                   const std::function<void(uint8_t)>& toggle);

/// Reads one key and ignores it.
void WaitForKey(Console& console);

}  // namespace talmera
