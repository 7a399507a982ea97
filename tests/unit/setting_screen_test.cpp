/*
 * Runs EditSwitch on scripted keys and reads the result back from the console's window, the choice
 * field and changesWritten. One table of screens feeds both suites: the parameterized tests check
 * texts, colours, echo and cursor, while the last test crosses the table with a list of key
 * sequences. A run that uses up its keys before the screen returns counts as not finished, which
 * lets a test stop at a prompt and inspect it. The window must be prepared before EditSwitch draws
 * in it.
 */
#include "screens/editors/setting_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_reader.h"

namespace talmera {
namespace {

// Text attributes hold the background in the high four bits and the foreground in the low four:
// 0x1E is 1, blue, under 14, yellow.
constexpr uint8_t YellowOnBlue = 0x1E;
constexpr uint8_t WhiteOnBlue = 0x1F;
constexpr uint8_t GreenOnBlue = 0x1A;

// Columns count from 1 at the window's left edge, so text in column 28 has 27 blanks before it.
struct ScreenCase {
  const char* name;
  char menuKey;
  int titleColumn;
  const char* title;
  int promptColumn;
  const char* prompt;
  int optionColumn;
  const char* option1;
  const char* option2;
  int digitColumn;  // where the echo shows the chosen digit on row 22
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScreenCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

const ScreenCase Screens[] = {
    {"ClearScreen", 'C', 21, "SET CLEAR-SCREEN TOGGLE FOR ALL USERS", 17,
     "Choose the Clear Screen setting for EVERY user:", 12,
     "1 - Set each user's Clear Screen Toggle to ON",
     "2 - Set each user's Clear Screen Toggle to OFF", 41},
    {"FullScreenEditor", 'E', 18, "SET FULL SCREEN EDITOR TOGGLE FOR ALL USERS", 19,
     "Choose the Editor setting for EVERY user:", 10,
     "1 - Set each user's Full Screen Editor Toggle to ON",
     "2 - Set each user's Full Screen Editor Toggle to OFF", 41},
    {"HotKeys", 'H', 22, "SET HOTKEY TOGGLE FOR ALL USERS", 18,
     "Choose the Hotkey setting for EVERY user:", 10, "1 - Set each user's Hotkeys to ON",
     "2 - Set each user's Hotkeys to OFF", 41},
    {"Mailbox", 'M', 22, "SET MAILBOXES ON/OFF FOR ALL USERS", 18,
     "Choose the Mailbox setting for EVERY user:", 12, "1 - Set each user's Mailboxes to ON",
     "2 - Set each user's Mailboxes to OFF", 41},
    {"ScreenPause", 'S', 21, "SET SCREEN PAUSE ON/OFF FOR ALL USERS", 16,
     "Choose the Screen Pause setting for EVERY user:", 10,
     "1 - Set each user's Screen Pause to ON", "2 - Set each user's Screen Pause to OFF", 42},
};

class SwitchScreenTest : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override { PrepareMenuWindow(console); }

  /// Runs the screen on the keys typed so far; true when it returned.
  bool Run() {
    // The setting is dereferenced at once, so a menuKey in the table must be one that
    // SettingWithKey finds. Every call starts the screen from its beginning, but field and
    // changesWritten carry over.
    return RunsToEnd(
        [&] { EditSwitch(console, *SettingWithKey(GetParam().menuKey), field, changesWritten); });
  }

  // Checks the colour of the first character only. The blank required just before the text catches
  // a longer text that merely ends the same way, so column must be at least 2.
  void ExpectText(int column, int row, const std::string& text, uint8_t attribute) {
    EXPECT_EQ(WindowText(console, column, row, static_cast<int>(text.size())), text)
        << "row " << row;
    EXPECT_EQ(WindowAttribute(console, column, row), attribute) << "row " << row;
    EXPECT_EQ(WindowText(console, column - 1, row, 1), " ") << "row " << row;
  }

  // Must be declared before console, which is built on it; members are initialized in order of
  // declaration.
  ScriptedKeys keys;
  Console console{keys};
  SwitchChoice field = 0;
  uint8_t changesWritten = 1;
};

TEST_P(SwitchScreenTest, TextsColumnsColoursAndTheEcho) {
  const ScreenCase& s = GetParam();
  keys.Type("2");
  EXPECT_FALSE(Run());

  ExpectText(s.titleColumn, 2, s.title, YellowOnBlue);
  ExpectText(s.promptColumn, 4, s.prompt, WhiteOnBlue);
  ExpectText(s.optionColumn, 6, "0 - Don't change anything - just return to main menu.",
             GreenOnBlue);
  ExpectText(s.optionColumn, 8, s.option1, GreenOnBlue);
  ExpectText(s.optionColumn, 10, s.option2, GreenOnBlue);
  ExpectText(28, 20, "Enter your choice: ", WhiteOnBlue);
  EXPECT_EQ(WindowRow(console, 20), std::string(27, ' ') + "Enter your choice:")
      << "the chosen key is not shown after the prompt";

  EXPECT_EQ(field, 2) << "the digit is stored at once";
  EXPECT_EQ(WindowText(console, s.digitColumn, 22, 1), "2");
  EXPECT_EQ(WindowAttribute(console, s.digitColumn, 22), WhiteOnBlue);
  // The row is read without its trailing blanks, so a length of 41 means that the digit in column
  // 41 is the last thing on it.
  EXPECT_EQ(WindowRow(console, 22).size(), static_cast<std::size_t>(s.digitColumn));
  ExpectText(18, 23, "Are you SURE this is what you want? y/n", WhiteOnBlue);
  // The question's 39 characters start in column 18 and end in column 56, which leaves the cursor
  // in 57.
  EXPECT_EQ(console.CursorColumn(), 57);
  EXPECT_EQ(console.CursorRow(), 23);
}

TEST_P(SwitchScreenTest, NRedrawsTheWholeScreenWithTheEchoGone) {
  const ScreenCase& s = GetParam();
  keys.Type("1n");
  EXPECT_FALSE(Run());
  EXPECT_EQ(WindowRow(console, 22), "");
  EXPECT_EQ(WindowRow(console, 23), "");
  EXPECT_EQ(WindowText(console, s.titleColumn, 2, 10), std::string(s.title).substr(0, 10));
  // The prompt starts in column 28 and is 19 characters long with its final blank: 28 + 19 = 47.
  EXPECT_EQ(console.CursorColumn(), 47) << "back at the choice prompt";
  EXPECT_EQ(console.CursorRow(), 20);
  EXPECT_EQ(field, 1) << "the rejected value stays until the next choice";

  keys.Type("0y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(field, 0);
}

// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Screens, SwitchScreenTest, ::testing::ValuesIn(Screens),
                         [](const auto& info) { return std::string(info.param.name); });

// How a confirmed choice leaves the field and changesWritten, on every screen.
struct ConfirmCase {
  const char* what;
  SwitchChoice fieldBefore;
  uint8_t writtenBefore;
  ScriptedKeys keys;
  SwitchChoice fieldAfter;
  uint8_t writtenAfter;
};

TEST(SwitchScreenConfirmTest, ConfirmedChoicesAndChangesWritten) {
  // A confirmed 1 or 2 sets changesWritten to 0, while 0 leaves it as it was. In "2x0\r1N0y" the 2
  // is rejected by N before 0 is confirmed, so changesWritten stays 1. An extended key counts as
  // the character with its number: 50, 48 and 49 are the codes of '2', '0' and '1'. The literal
  // with \x1b is split because a following 1 would be read as another hex digit.
  const ConfirmCase cases[] = {
      {"0 keeps a true flag", 2, 1, ScriptedKeys("0y"), 0, 1},
      {"0 keeps a flag an earlier change cleared", 1, 0, ScriptedKeys("0Y"), 0, 0},
      {"1 clears it", 0, 1, ScriptedKeys("1y"), 1, 0},
      {"2 clears it, also when already held", 2, 1, ScriptedKeys("2y"), 2, 0},
      {"other keys at the prompt change nothing", 0, 1,
       ScriptedKeys("3a9\r\x1b"
                    "1y"),
       1, 0},
      {"other keys at the question are ignored", 0, 1, ScriptedKeys("2x0\r1N0y"), 0, 1},
      {"N then a new choice", 0, 1, ScriptedKeys("1n2y"), 2, 0},
      {"Alt-B, Alt-N, Alt-M read as 0, 1, 2", 0, 1,
       ScriptedKeys().Extended(50).Type("n").Extended(48).Type("n").Extended(49).Type("y"), 1, 0},
      {"Shift-F6 reads as Y", 0, 1, ScriptedKeys("2").Extended(89), 2, 0},
      {"Alt-2 reads as Y", 0, 1, ScriptedKeys("1").Extended(121), 1, 0},
      {"Alt-F7 reads as N", 0, 1, ScriptedKeys("1").Extended(110).Type("0y"), 0, 1},
  };
  for (const ScreenCase& screen : Screens) {
    for (const ConfirmCase& c : cases) {
      // A run uses up its keys, so each screen gets a fresh copy of the case's script.
      ScriptedKeys keys = c.keys;
      Console console{keys};
      PrepareMenuWindow(console);
      SwitchChoice field = c.fieldBefore;
      uint8_t changesWritten = c.writtenBefore;
      EXPECT_TRUE(RunsToEnd([&] {
        EditSwitch(console, *SettingWithKey(screen.menuKey), field, changesWritten);
      })) << screen.name
          << ": " << c.what;
      // Keys left over would mean that the screen returned before the confirming key.
      EXPECT_EQ(keys.Remaining(), 0u) << screen.name << ": " << c.what;
      EXPECT_EQ(field, c.fieldAfter) << screen.name << ": " << c.what;
      EXPECT_EQ(changesWritten, c.writtenAfter) << screen.name << ": " << c.what;
    }
  }
}

}  // namespace
}  // namespace talmera
