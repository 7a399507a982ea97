/*
 * Drives EditAcFlags with scripted keys and checks the cells, colours and cursor it leaves, and
 * the values it writes back. A full path toggles flags, ends them with Return, answers y, picks a
 * mode digit and confirms it with y. Run gives false while the editor waits for a key and true
 * once it has returned, so a test can look at one stage, add keys and call Run again from the
 * first key.
 */
#include <gtest/gtest.h>

#include <string>

#include "screen_replay.h"
#include "screens/editors/flag_editor.h"
#include "screens/kit/flag_lines.h"

namespace talmera {
namespace {

// The high half of a colour byte is the background and the low half the text colour: 0x1F is 15 on
// 1, the pair PrepareMenuWindow sets.
constexpr uint8_t YellowOnBlue = 0x1E;
constexpr uint8_t WhiteOnBlue = 0x1F;
constexpr uint8_t GreenOnBlue = 0x1A;
constexpr const char* NoAcFlags = "----------/----";

class AcFlagEditorTest : public ::testing::Test {
 protected:
  /// Runs the editor from a reset on every key typed so far.
  bool Run() {
    return replay.Run([&](Console& c) {
      // The editor toggles flags in place and each Run types the whole script again, so without
      // this reset a single * would be on after one Run and off after the next.
      acSelected = {};
      acMode = 0;
      // Starts at 1 because a confirmed mode 3 leaves 0 here, while a confirmed mode 0 leaves the
      // 1 as it was.
      changesWritten = 1;
      EditAcFlags(c, acSelected, acMode, changesWritten);
    });
  }
  const Console& Screen() const { return replay.Screen(); }
  // The flag line fills the 15 columns 31 to 45, which is why the tests expect the waiting cursor
  // at 46.
  std::string ToggleLine() const { return WindowText(Screen(), 31, 17, 15); }

  ScreenReplay replay;
  ScriptedKeys& keys = replay.script;
  std::array<uint8_t, AcFlagCount> acSelected{};
  FlagMode acMode = 0;
  uint8_t changesWritten = 1;
};

struct Line {
  int column, row;
  std::string text;
  uint8_t attribute;
};

TEST_F(AcFlagEditorTest, FirstScreenWithItsHelpLines) {
  EXPECT_FALSE(Run());
  for (const Line& l : {
           // This row names Line to settle the element type of the list; the rows after it are
           // bare braces converted to that type.
           Line{26, 2, "GLOBAL USER AC FLAG SETTING", YellowOnBlue},
           {13, 4, "Please enter the flags you wish to change for ALL users", WhiteOnBlue},
           {13, 5, "and press <Return> when you're done. ", WhiteOnBlue},
           {20, 7, "Here are the AC flags you may set:", WhiteOnBlue},
           {10, 9, "L - Limit 1 call per day", GreenOnBlue},
           {10, 15, "3 - No file point checking", GreenOnBlue},
           {31, 17, NoAcFlags, WhiteOnBlue},
       }) {
    EXPECT_EQ(WindowText(Screen(), l.column, l.row, static_cast<int>(l.text.size())), l.text);
    EXPECT_EQ(WindowAttribute(Screen(), l.column, l.row), l.attribute) << l.text;
  }
  // Two entries a line, the right one at column 43: one of each flag's key, with its meaning.
  struct Help {
    char key;
    const char* meaning;
  };
  const Help help[] = {{'A', "Can't post Auto-Message"}, {'C', "No sysop Paging"},
                       {'E', "Can't send E-mail"},       {'K', "Can't vote"},
                       {'L', "Limit 1 call per day"},    {'M', "Force mail deletion"},
                       {'P', "Can't post messages"},     {'U', "Can't list users"},
                       {'V', "Posts are unvalidated"},   {'1', "No UL/DL ratio"},
                       {'2', "No post/call ratio"},      {'3', "No file point checking"},
                       {'4', "Protected from deletion"}, {'*', "Can't post anonymously"}};
  std::string shown;
  for (int row = 9; row <= 15; ++row) {
    for (int column : {10, 43}) {
      // Four cells take in the key and " - ", so the meaning starts 4 columns further on, at 14 or
      // 47.
      const std::string entry = WindowText(Screen(), column, row, 4);
      EXPECT_EQ(entry.substr(1), " - ") << "row " << row << " column " << column;
      EXPECT_EQ(WindowText(Screen(), column - 1, row, 1), " ");
      EXPECT_EQ(WindowAttribute(Screen(), column, row), GreenOnBlue);
      shown += entry[0];
      const Help* h = std::find_if(std::begin(help), std::end(help),
                                   [&](const Help& x) { return x.key == entry[0]; });
      ASSERT_NE(h, std::end(help)) << entry;
      EXPECT_EQ(WindowText(Screen(), column + 4, row, static_cast<int>(strlen(h->meaning))),
                h->meaning);
    }
  }
  // 7 rows of 2 entries give 14 keys. Sorting them leaves their places on the screen open but
  // still shows a missing or doubled key.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, "*1234ACEKLMPUV");
  EXPECT_EQ(Screen().CursorColumn(), 46);
  EXPECT_EQ(Screen().CursorRow(), 17);
}

TEST_F(AcFlagEditorTest, KeysToggleTheirFlags) {
  struct Case {
    const char* what;
    ScriptedKeys keys;
    std::string line;
  };
  // An extended key acts through its scan code read as a character: 75 is K, 77 is M and 80 is P,
  // while 72 is H, which is no AC flag. The 0 that comes before the scan code toggles nothing.
  const Case cases[] = {
      {"nothing selected", ScriptedKeys(""), NoAcFlags},
      {"everything selected", ScriptedKeys("ACEKLMPUV1234*"), "*ACEKLMPUV/1234"},
      {"lower case", ScriptedKeys("acekl"), "-ACEKL----/----"},
      {"the asterisk toggles the first character", ScriptedKeys("*"), "*---------/----"},
      {"a second press restores", ScriptedKeys("*m4M*4"), NoAcFlags},
      {"keys that are no AC flag", ScriptedKeys("BDbd@/05678\x1b "), NoAcFlags},
      {"Left, Right, Down toggle K, M, P; Up nothing",
       ScriptedKeys().Extended(75).Extended(77).Extended(80).Extended(72), "----K-MP--/----"},
      {"F7 A, F9 C, Shift-F2 U, Shift-F3 V, Alt-N 1, Alt-M 2",
       ScriptedKeys().Extended(65).Extended(67).Extended(85).Extended(86).Extended(49).Extended(50),
       "-AC-----UV/12--"},
  };
  for (const Case& c : cases) {
    // Assigning through the reference replaces the replay's script, so no case inherits the keys
    // of the one before.
    keys = c.keys;
    EXPECT_FALSE(Run()) << c.what;
    EXPECT_EQ(ToggleLine(), c.line) << c.what;
    EXPECT_EQ(Screen().CursorColumn(), 46) << c.what;
  }
}

TEST_F(AcFlagEditorTest, TheAsteriskIsStoredLast) {
  // Toggles * and 4, ends the flags with Return, accepts them with y, then picks mode 1 and
  // confirms it. The flag line draws * in front, but its place in the array is 13, after the 4 at
  // 12.
  keys.Type("*4\ry1y");
  EXPECT_TRUE(Run());
  std::array<uint8_t, AcFlagCount> expected{};
  expected[12] = 1;  // 4
  expected[13] = 1;  // *
  EXPECT_EQ(acSelected, expected);
}

TEST_F(AcFlagEditorTest, ModeScreenTextsColoursAndTheFlagLine) {
  keys.Type("*v\ry");
  EXPECT_FALSE(Run());
  const char* rest = "      set the way they are currently.";
  for (const Line& l : {
           Line{26, 2, "GLOBAL USER AC FLAG SETTING", YellowOnBlue},
           {32, 4, "*--------V/----", WhiteOnBlue},
           {12, 6, "  Now you must tell me HOW I should set these flags:", WhiteOnBlue},
           {5, 8, "  0 - Do not change AC flag settings at all - quit to main menu.", GreenOnBlue},
           {5, 10, "  1 - Toggle selected flags ON for each user, leave all other flags",
            GreenOnBlue},
           {5, 11, rest, GreenOnBlue},
           {5, 13, "  2 - Toggle selected flags OFF for each user, leave all other flags",
            GreenOnBlue},
           {5, 14, rest, GreenOnBlue},
           {5, 16, "  3 - Toggle the flags that are set ON, and those that are not set OFF",
            GreenOnBlue},
           {5, 17, "      for every user - ie, EVERY USER will have EXACTLY the flag", GreenOnBlue},
           {5, 18, "      configuration shown above - NO exeptions! (except sysop)", GreenOnBlue},
           {28, 20, "Enter your choice: ", WhiteOnBlue},
       }) {
    EXPECT_EQ(WindowText(Screen(), l.column, l.row, static_cast<int>(l.text.size())), l.text);
    EXPECT_EQ(WindowAttribute(Screen(), l.column, l.row), l.attribute) << l.text;
  }
  // These texts start at column 5 with two blanks, so column 7 is where the digit of each choice
  // stands.
  for (int row : {8, 10, 13, 16}) EXPECT_NE(WindowText(Screen(), 7, row, 1), " ") << row;
  EXPECT_EQ(WindowRow(Screen(), 23), "");
  EXPECT_EQ(Screen().CursorColumn(), 47);
  EXPECT_EQ(Screen().CursorRow(), 20);
}

TEST_F(AcFlagEditorTest, ItsQuestionRepeatsOnAnyOtherKey) {
  keys.Type("\ry3");
  EXPECT_FALSE(Run());
  EXPECT_EQ(WindowText(Screen(), 31, 22, 12), "You chose: 3");
  EXPECT_EQ(WindowText(Screen(), 18, 23, 36), "Are you SURE this what you want? y/n");
  EXPECT_EQ(Screen().CursorColumn(), 54);
  EXPECT_EQ(Screen().CursorRow(), 23);

  keys.Type("1x\r");  // a digit is no new choice here
  EXPECT_FALSE(Run());
  // The chosen digit is already stored while the question is still open.
  EXPECT_EQ(acMode, 3);
  EXPECT_EQ(WindowText(Screen(), 31, 22, 12), "You chose: 3");
  EXPECT_EQ(Screen().CursorColumn(), 54);
  EXPECT_EQ(Screen().CursorRow(), 23);

  keys.Type("y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(acMode, 3);
  EXPECT_EQ(changesWritten, 0);
}

TEST_F(AcFlagEditorTest, ExtendedKeysAtTheChoiceAndTheQuestion) {
  // The scan codes are read as characters here too: 50 is the choice 2 and 110 is n. The 0 in
  // front of each is passed over, both at the choice and at the question, so one extended key does
  // the work of one typed key.
  keys.Type("\ry").Extended(50).Extended(110);  // Alt-M: 2; Alt-F7: N
  EXPECT_FALSE(Run());
  EXPECT_EQ(acMode, 2);
  EXPECT_EQ(WindowRow(Screen(), 22), "") << "N drew the mode screen again";
  keys.Extended(48).Extended(89);  // Alt-B: 0; Shift-F6: Y
  EXPECT_TRUE(Run());
  EXPECT_EQ(acMode, 0);
  EXPECT_EQ(changesWritten, 1);
}

}  // namespace
}  // namespace talmera
