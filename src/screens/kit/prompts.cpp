/*
 * Holds the key-reading loops behind the screens' questions, choices and toggles. Each loop writes
 * its prompt again before the next key, and letter answers are upper-cased before they are
 * compared.
 */
#include "screens/kit/prompts.h"

namespace talmera {

namespace {
constexpr std::string_view ChoicePrompt = "Enter your choice: ";
}

void WriteAt(Console& console, int column, int row, std::string_view text) {
  console.MoveCursor(column, row);
  console.WriteText(text);
}

uint8_t AskYesNo(Console& console, int column, int row, std::string_view question) {
  for (;;) {
    WriteAt(console, column, row, question);
    const uint8_t key = Console::UpperCase(console.GetKey());
    if (key == 'Y' || key == 'N') return key;
  }
}

uint8_t AskNumberedChoice(Console& console, std::string_view digits, std::string_view echo,
                          std::string_view question, int16_t& setting,
                          OtherKeyAtConfirmation otherKey) {
  for (;;) {
    uint8_t key = 0;
    do {
      WriteAt(console, 28, 20, ChoicePrompt);
      key = console.GetKey();
    } while (digits.find(static_cast<char>(key)) == std::string_view::npos);

    // The digit's character code less that of '0': '2' is 50, 50 - 48 = 2. This holds only while
    // `digits` contains nothing but decimal digits.
    setting = static_cast<int16_t>(key - '0');
    WriteAt(console, 31, 22, echo);
    console.WriteNumber(setting);

    // Here AskYesNo keeps asking until Y or N, so the outer loop ends. In the other case a single
    // key is read, and one that is neither starts the loop again at the choice prompt.
    if (otherKey == OtherKeyAtConfirmation::Ignored) {
      return AskYesNo(console, 18, 23, question);
    }
    WriteAt(console, 18, 23, question);
    const uint8_t answer = Console::UpperCase(console.GetKey());
    if (answer == 'Y' || answer == 'N') return answer;
  }
}

// A value of 0 leaves the flag as it stands, so unwritten changes noted earlier remain noted.
void NoteConfirmedChoice(int16_t setting, uint8_t& changesWritten) {
  if (setting > 0) changesWritten = 0;
}

void RunToggleLoop(Console& console, int column, int row,
                   const std::function<void(Console&)>& drawLine,
                   const std::function<void(uint8_t)>& toggle) {
  for (;;) {
    // Placed again on every pass, because drawLine writes at the cursor and does not position it.
    console.MoveCursor(column, row);
    drawLine(console);
    const uint8_t key = Console::UpperCase(console.GetKey());
    // Called before the test for Enter, so `toggle` has to tolerate EnterKey.
    toggle(key);
    if (key == EnterKey) return;
  }
}

void WaitForKey(Console& console) { console.GetKey(); }

}  // namespace talmera
