/*
 * Drives the question, numbered choice and toggle prompts with scripted keys, then checks the
 * answer, the stored setting, the window text and the cursor. Keys left over show a prompt that
 * stopped too early, and a script that runs dry shows one that is still waiting. The choice tests
 * pay most attention to the order of events: the digit is stored before the confirming question is
 * answered.
 */
#include "screens/kit/prompts.h"

#include <gtest/gtest.h>

#include "screen_reader.h"

namespace talmera {
namespace {

// The console is built on the key source, so the keys must stay declared first.
class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareMenuWindow(console); }
  ScriptedKeys keys;
  Console console{keys};
};

TEST_F(PromptsTest, YesNoIgnoresOtherKeysAndAcceptsLowerCase) {
  // The string is split because a hexadecimal escape takes in every hex digit that follows:
  // "\x1b5n" would join the 5 to the escape and no longer be an Escape key and a 5.
  keys.Type(
      "x\r\x1b"
      "5n");
  EXPECT_EQ(AskYesNo(console, 12, 13, "Quit? y/n"), 'N');
  EXPECT_EQ(keys.Remaining(), 0u);
  EXPECT_EQ(WindowText(console, 12, 13, 9), "Quit? y/n");
  // The question starts in column 12 and is 9 characters long, so the cursor waits at 12 + 9 = 21.
  EXPECT_EQ(console.CursorColumn(), 21);

  keys.Extended(89);  // Shift-F6: 0, then 'Y'
  EXPECT_EQ(AskYesNo(console, 12, 13, "Quit? y/n"), 'Y');
  keys.Extended(121);  // Alt-2: 'y'
  EXPECT_EQ(AskYesNo(console, 12, 13, "Quit? y/n"), 'Y');
  keys.Extended(110);  // Alt-F7: 'n'
  EXPECT_EQ(AskYesNo(console, 12, 13, "Quit? y/n"), 'N');
}

// One run of the prompt: the keys typed, then the answer, the setting and the number of unread
// keys it must leave.
struct ChoiceCase {
  const char* name;
  OtherKeyAtConfirmation otherKey;
  const char* keys;
  uint8_t answer;
  int16_t stored;
  std::size_t keysLeft;
};

class NumberedChoiceTest : public PromptsTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(NumberedChoiceTest, StoresTheDigitAndReturnsTheAnswer) {
  const ChoiceCase& c = GetParam();
  keys.Type(c.keys);
  // 9 is not among the choices offered, so an expected value can only have been stored by the
  // prompt.
  int16_t setting = 9;
  // For "231y" with AsksChoice, 2 is stored, 3 is no answer and leads back to the choice, 1
  // replaces the 2, and y confirms it. With Ignored, "21y" drops the 1 and keeps 2. Answering N
  // does not restore the old setting: "0n" leaves 0, not 9.
  EXPECT_EQ(AskNumberedChoice(console, "0123", "You chose: ", "Sure? y/n", setting, c.otherKey),
            c.answer);
  EXPECT_EQ(setting, c.stored);
  EXPECT_EQ(keys.Remaining(), c.keysLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Switch, NumberedChoiceTest,
    ::testing::Values(
        ChoiceCase{"DigitThenYes", OtherKeyAtConfirmation::Ignored, "2y", 'Y', 2, 0},
        ChoiceCase{"NonDigitsIgnored", OtherKeyAtConfirmation::Ignored, "a9\r3N", 'N', 3, 0},
        // Ignored: the digit at the question is no answer; the next key is.
        ChoiceCase{"IgnoredReadsOnlyAnswers", OtherKeyAtConfirmation::Ignored, "21y", 'Y', 2, 0},
        // Asks the choice again: the digit after the question is a new choice.
        ChoiceCase{"AsksChoiceTakesNewDigit", OtherKeyAtConfirmation::AsksChoice, "231y", 'Y', 1,
                   0},
        ChoiceCase{"AsksChoiceAnswerN", OtherKeyAtConfirmation::AsksChoice, "0n", 'N', 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromptsTest, NumberedChoiceEchoAndQuestionPositions) {
  // 3 is a choice, x is no answer and leads back to the choice, and there the keys run out. The
  // prompt therefore never returns, which is why RunsToEnd must be false.
  keys.Type("3x");
  int16_t setting = 0;
  EXPECT_FALSE(RunsToEnd([&] {
    AskNumberedChoice(console, "0123", "You chose: ", "Are you sure this is what you want? y/n ",
                      setting, OtherKeyAtConfirmation::AsksChoice);
  }));
  // Stored although nothing was confirmed, so a caller must go by the answer and not by the
  // setting.
  EXPECT_EQ(setting, 3);
  EXPECT_EQ(WindowText(console, 28, 20, 19), "Enter your choice: ");
  EXPECT_EQ(WindowText(console, 31, 22, 12), "You chose: 3");
  EXPECT_EQ(WindowText(console, 18, 23, 40), "Are you sure this is what you want? y/n ");
  // Back at the choice prompt, the echo and the question stay.
  EXPECT_EQ(console.CursorColumn(), 47);
  // Together with column 47, which is 28 plus the 19 characters of the prompt, this places the
  // cursor right after "Enter your choice: ".
  EXPECT_EQ(console.CursorRow(), 20);
}

TEST_F(PromptsTest, ExtendedKeysAtTheChoicePrompt) {
  keys.Extended(49).Type("y");  // Alt-N: 0 (refused), then '1'
  int16_t setting = 0;
  AskNumberedChoice(console, "012", "You chose ", "Sure? y/n", setting,
                    OtherKeyAtConfirmation::Ignored);
  EXPECT_EQ(setting, 1);
}

// A value above 0 clears the flag and 0 leaves it as it was: (1, 1) gives 0 and (0, 1) gives 1.
// Confirming never sets it, as (0, 0) and (2, 0) show.
TEST(ConfirmedChoiceTest, OnlyAValueAboveZeroMarksChangesUnwritten) {
  // The first element is written out as a std::tuple so that the bare braces after it take its
  // type.
  for (auto [value, before, after] :
       {std::tuple{0, 1, 1}, {0, 0, 0}, {1, 1, 0}, {3, 1, 0}, {2, 0, 0}}) {
    uint8_t changesWritten = static_cast<uint8_t>(before);
    NoteConfirmedChoice(static_cast<int16_t>(value), changesWritten);
    EXPECT_EQ(changesWritten, after) << value << " " << before;
  }
}

TEST_F(PromptsTest, ToggleLoopDrawsBeforeEveryKeyAndEndsOnEnter) {
  keys.Type("ab\r");
  std::string seen;
  int draws = 0;
  // Three keys give three draws, showing "-", "A" and "AB". Keys reach the handler in capitals and
  // Enter is handed over too, but nothing is drawn after it, so the window still ends with "AB".
  RunToggleLoop(
      console, 27, 16,
      [&](Console& c) {
        ++draws;
        c.WriteText(seen.empty() ? "-" : seen);
      },
      [&](uint8_t key) { seen += static_cast<char>(key); });
  EXPECT_EQ(seen, "AB\r");
  EXPECT_EQ(draws, 3);
  EXPECT_EQ(WindowText(console, 27, 16, 2), "AB");
}

}  // namespace
}  // namespace talmera
