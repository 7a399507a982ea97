/*
 * Drives EditArFlags from the first flag screen through the mode choice to its confirmation,
 * checking the drawn cells, the cursor and the values handed back. Tests that call Run more than
 * once add keys in between, and each call replays them all from a reset. At the confirmation y
 * leaves the editor, n draws the mode screen again, and another key goes back to the choice prompt
 * with the old text still showing.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen_replay.h"
#include "screens/editors/flag_editor.h"

namespace talmera {
namespace {

constexpr uint8_t YellowOnBlue = 0x1E;
constexpr uint8_t WhiteOnBlue = 0x1F;
constexpr uint8_t GreenOnBlue = 0x1A;
// One place for @ and then one each for A to Z, 27 in all.
const std::string NoArFlags(27, '-');

class ArFlagEditorTest : public ::testing::Test {
 protected:
  /// Runs the editor from a reset on every key typed so far.
  bool Run() {
    return replay.Run([&](Console& c) {
      // Clears what the run before left behind; the replayed keys would otherwise toggle the same
      // flags off again.
      arSelected = {};
      arMode = 0;
      changesWritten = 1;
      EditArFlags(c, arSelected, arMode, changesWritten);
    });
  }
  const Console& Screen() const { return replay.Screen(); }
  // Columns 27 to 53 hold the flags, so the cursor waits at 54 after them.
  std::string ToggleLine() const { return WindowText(Screen(), 27, 16, 27); }
  std::string ModeLine() const { return WindowText(Screen(), 27, 4, 27); }

  ScreenReplay replay;
  ScriptedKeys& keys = replay.script;
  std::array<uint8_t, ArFlagCount> arSelected{};
  FlagMode arMode = 0;
  uint8_t changesWritten = 1;
};

TEST_F(ArFlagEditorTest, FirstScreen) {
  EXPECT_FALSE(Run());
  struct Line {
    int column, row;
    std::string text;
    uint8_t attribute;
  };
  for (const Line& l :
       {Line{26, 2, "GLOBAL USER AR FLAG SETTINGS", YellowOnBlue},
        {13, 5, "Please enter the flags you wish to give to ALL users", WhiteOnBlue},
        {13, 6, "and press <Return> when you're done. ", WhiteOnBlue},
        {17, 8, "Remember, AR flags are characters A - Z and @", WhiteOnBlue},
        {27, 16, NoArFlags, WhiteOnBlue}}) {
    EXPECT_EQ(WindowText(Screen(), l.column, l.row, static_cast<int>(l.text.size())), l.text);
    EXPECT_EQ(WindowAttribute(Screen(), l.column, l.row), l.attribute) << l.text;
  }
  EXPECT_EQ(Screen().CursorColumn(), 54);
  EXPECT_EQ(Screen().CursorRow(), 16);
}

TEST_F(ArFlagEditorTest, KeysToggleTheirFlags) {
  struct Case {
    const char* what;
    ScriptedKeys keys;
    std::string line;
  };
  // The non-flag keys include the neighbours of the letters: [ follows Z, ` comes before a and {
  // follows z. Extended keys count by their scan code as a character: 72 is H, 71 is G and 64 is
  // @, while 59 is a semicolon and toggles nothing.
  const Case cases[] = {
      {"capitals and lower case", ScriptedKeys("Abz@"), "@AB-----------------------Z"},
      {"a second press restores", ScriptedKeys("aqAq"), NoArFlags},
      {"non-flag keys only redraw",
       ScriptedKeys("19[ \x1b`{"
                    "\x7f\t"),
       NoArFlags},
      {"Up, Down, Left, Right toggle H, P, K, M",
       ScriptedKeys().Extended(72).Extended(80).Extended(75).Extended(77),
       "--------H--K-M--P----------"},
      {"Home toggles G, F6 toggles @, F1 nothing",
       ScriptedKeys().Extended(71).Extended(64).Extended(59), "@------G-------------------"},
  };
  for (const Case& c : cases) {
    keys = c.keys;
    EXPECT_FALSE(Run()) << c.what;
    EXPECT_EQ(ToggleLine(), c.line) << c.what;
    EXPECT_EQ(Screen().CursorColumn(), 54) << c.what;
  }
}

TEST_F(ArFlagEditorTest, ModeScreenTextsColoursAndTheFlagLine) {
  keys.Type("kD\ry");
  EXPECT_FALSE(Run());
  // With @ at place 0, D falls on place 4 and K on place 11, whatever order they were typed in.
  const std::string selected = "----D------K---------------";
  struct Line {
    int column, row;
    std::string text;
    uint8_t attribute;
  };
  for (const Line& l : {
           Line{26, 2, "GLOBAL USER AR FLAG SETTINGS", YellowOnBlue},
           {27, 4, selected, WhiteOnBlue},
           {15, 6, "Now you must tell me HOW I should set these flags:", WhiteOnBlue},
           {10, 8, "0 - Do not change AR flag settings at all - quit to main menu.", GreenOnBlue},
           {10, 10, "1 - Only toggle SELECTED flags ON for each user.", GreenOnBlue},
           {10, 12, "2 - Only toggle SELECTED flags OFF for each user.", GreenOnBlue},
           {10, 14, "3 - Toggle SELECTED flags ON, and UNSELECTED flags OFF", GreenOnBlue},
           {10, 15, "    for every user - ie, EVERY USER will have EXACTLY the flag", GreenOnBlue},
           {10, 16, "    configuration shown above - NO exeptions! (except sysop)", GreenOnBlue},
           {28, 20, "Enter your choice: ", WhiteOnBlue},
       }) {
    EXPECT_EQ(WindowText(Screen(), l.column, l.row, static_cast<int>(l.text.size())), l.text);
    EXPECT_EQ(WindowAttribute(Screen(), l.column, l.row), l.attribute) << l.text;
  }
  EXPECT_EQ(WindowRow(Screen(), 23), "") << "the flags question went with the first screen";
  EXPECT_EQ(Screen().CursorColumn(), 47);
  EXPECT_EQ(Screen().CursorRow(), 20);
}

TEST_F(ArFlagEditorTest, ConfirmedModeLeavesWithTheSelections) {
  // Selects A and B, ends the flags with Return and y, then picks mode 2 and confirms it. Since @
  // has index 0, the two flags are stored at 1 and 2.
  keys.Type("ab\ry2y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(arMode, 2);
  EXPECT_EQ(changesWritten, 0);
  EXPECT_EQ(arSelected[1], 1);
  EXPECT_EQ(arSelected[2], 1);
  EXPECT_EQ(WindowText(Screen(), 31, 22, 12), "You chose: 2");
  EXPECT_EQ(WindowText(Screen(), 18, 23, 40), "Are you sure this is what you want? y/n ");
}

TEST_F(ArFlagEditorTest, AKeyOtherThanYOrNAtTheConfirmationAsksForANewChoice) {
  keys.Type("\ry21");
  EXPECT_FALSE(Run());
  // The 1 is used up by leaving the question and is not taken as the new choice, so the mode is
  // still 2. A new digit has to follow before y can confirm anything.
  EXPECT_EQ(arMode, 2);
  EXPECT_EQ(Screen().CursorColumn(), 47) << "back at the choice prompt";
  EXPECT_EQ(Screen().CursorRow(), 20);
  EXPECT_EQ(WindowText(Screen(), 31, 22, 12), "You chose: 2") << "the old echo stays";
  EXPECT_EQ(WindowText(Screen(), 18, 23, 40), "Are you sure this is what you want? y/n ");

  keys.Type("y");  // read as a choice, and refused
  EXPECT_FALSE(Run());
  EXPECT_EQ(Screen().CursorRow(), 20);
  keys.Type("3");
  EXPECT_FALSE(Run());
  EXPECT_EQ(arMode, 3);
  EXPECT_EQ(WindowText(Screen(), 31, 22, 12), "You chose: 3") << "written over in place";
  keys.Type("Y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(arMode, 3);
}

TEST_F(ArFlagEditorTest, ExtendedKeysAtTheConfirmationAreTwoKeys) {
  // Alt-N: its 0 sends the sysop back to the choice prompt, its scan code 49 is the choice 1.
  keys.Type("\ry2").Extended(49);
  EXPECT_FALSE(Run());
  EXPECT_EQ(arMode, 1);
  EXPECT_EQ(WindowText(Screen(), 31, 22, 12), "You chose: 1");
  // Shift-F6: its 0 goes back to the prompt and its 'Y' is no digit, so it confirms nothing.
  keys.Extended(89);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Screen().CursorRow(), 20);
  // Both halves of Shift-F6 are used up by now and the editor stands at the choice prompt, so a
  // digit has to come before the y.
  keys.Type("1y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(arMode, 1);
}

TEST_F(ArFlagEditorTest, NAtTheConfirmationRedrawsTheModeScreen) {
  // Picks mode 3 and turns it down with n. That clears the echo in row 22 and the question in row
  // 23, but the selected M stays, at place 13 of the line.
  keys.Type("m\ry3n");
  EXPECT_FALSE(Run());
  EXPECT_EQ(WindowRow(Screen(), 22), "");
  EXPECT_EQ(WindowRow(Screen(), 23), "");
  EXPECT_EQ(ModeLine(), "-------------M-------------");
  EXPECT_EQ(arMode, 3) << "kept until the next choice";
  keys.Type("0y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(arMode, 0);
  // Confirming mode 0 leaves the 1 that Run set, where the confirmed mode 2 in the test above
  // leaves 0.
  EXPECT_EQ(changesWritten, 1);
}

}  // namespace
}  // namespace talmera
