/*
 * Runs the confirmation screen against a console model fed with scripted keys, then checks the
 * cells left in the window and the three answer bytes. The keys have to be queued before the
 * screen runs, because a screen that wants a key when none is left counts as not having ended.
 * Rows and columns are those of the window, counted from 1. A test that runs the screen several
 * times prepares the window again before each run and starts from fresh pending changes, so that
 * one case cannot colour the next.
 */
#include "screens/write/confirm_write.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_reader.h"

namespace talmera {
namespace {

// In an attribute the high digit is the background, here 1 for blue, and the low digit the text
// colour.
constexpr uint8_t WhiteOnBlue = 0x1F;
constexpr uint8_t GreenOnBlue = 0x1A;
constexpr uint8_t YellowOnBlue = 0x1E;

// The start value 7 is neither 0 nor 1, so a flag the screen left alone can be told from one it
// set.
struct Answers {
  uint8_t writeConfirmed = 7;
  uint8_t includeSysop = 7;
  uint8_t makeBackup = 7;
};

class ConfirmWriteTest : public ::testing::Test {
 protected:
  // The base order matters: members are built in the order they are declared, so keys exists
  // before console receives it.
  ConfirmWriteTest() : console(keys) { PrepareMenuWindow(console); }

  /// Runs the screen to its end with the given keys; fails the test if it wants more.
  void Show(const PendingChanges& pending, std::string_view typed) {
    // Keys are queued first, as the screen reads them while it runs. A failed ASSERT_TRUE returns
    // from Show alone; the calling test carries on with its own checks.
    keys.Type(typed);
    ASSERT_TRUE(RunsToEnd([&] {
      ConfirmWrite(console, pending, answers.writeConfirmed, answers.includeSysop,
                   answers.makeBackup);
    }));
    // Leftover keys would mean that the screen ended before asking what the case expected.
    EXPECT_EQ(keys.Remaining(), 0u);
  }

  ScriptedKeys keys;
  Console console;
  Answers answers;
};

// Answering n at the first question ends the screen, which is why rows 22 and 23, where the later
// questions go, must still be blank.
TEST_F(ConfirmWriteTest, StartStateShowsNothingSelectedAndEverythingUnchanged) {
  Show(PendingChanges{}, "n");

  EXPECT_EQ(WindowRow(console, 2), std::string(26, ' ') + "NEW SETTINGS VERIFICATION");
  EXPECT_EQ(WindowAttribute(console, 27, 2), YellowOnBlue);
  EXPECT_EQ(WindowText(console, 4, 4, 71),
            "PLEASE CHECK THESE SETTINGS CAREFULLY!  THEY WILL BE SET FOR ALL USERS!");
  EXPECT_EQ(WindowAttribute(console, 4, 4), WhiteOnBlue);

  EXPECT_EQ(WindowRow(console, 6), "  AC Flag Settings: ----------/----");
  EXPECT_EQ(WindowAttribute(console, 3, 6), GreenOnBlue);
  EXPECT_EQ(WindowAttribute(console, 20, 6), GreenOnBlue);  // the label's closing blank
  EXPECT_EQ(WindowAttribute(console, 21, 6), WhiteOnBlue);
  EXPECT_EQ(WindowRow(console, 7),
            "  AC Flags WILL NOT be altered at all; they will remain unchanged.");
  EXPECT_EQ(WindowRow(console, 8), "");

  EXPECT_EQ(WindowRow(console, 10), "  AR Flag Settings: " + std::string(27, '-'));
  EXPECT_EQ(WindowAttribute(console, 3, 10), GreenOnBlue);
  EXPECT_EQ(WindowAttribute(console, 21, 10), WhiteOnBlue);
  EXPECT_EQ(WindowRow(console, 11),
            "  AR Flags WILL NOT be altered at all; they will remain unchanged.");
  EXPECT_EQ(WindowRow(console, 12), "");

  EXPECT_EQ(WindowRow(console, 14), "  Clear Screen.........UNCHANGED");
  EXPECT_EQ(WindowRow(console, 15), "  Full Screen Editor...UNCHANGED");
  EXPECT_EQ(WindowRow(console, 16), "  Mailbox..............UNCHANGED");
  EXPECT_EQ(WindowRow(console, 17), "  HotKeys..............UNCHANGED");
  EXPECT_EQ(WindowRow(console, 18), "  Screen Pausing.......UNCHANGED");

  EXPECT_EQ(WindowRow(console, 21),
            std::string(11, ' ') + "Is ALL this info correct, to be set for EVERY user? y/n");
  EXPECT_EQ(WindowAttribute(console, 12, 21), WhiteOnBlue);
  EXPECT_EQ(WindowRow(console, 22), "");
  EXPECT_EQ(WindowRow(console, 23), "");
  // These are the rows not looked at above, so together the checks reach each of the window's 23
  // rows.
  for (int row : {1, 3, 5, 9, 13, 19, 20}) EXPECT_EQ(WindowRow(console, row), "") << row;
}

// The AC line starts at column 21 with index 13, then come indexes 0 to 8, a slash and indexes 9
// to 12. Index 0 therefore lands in column 22 and index 9 in column 32, after the slash in column
// 31.
TEST_F(ConfirmWriteTest, SelectedFlagsShowInTheirLines) {
  PendingChanges pending;
  pending.acSelected[0] = 1;   // A
  pending.acSelected[9] = 1;   // 1
  pending.acSelected[13] = 1;  // *, shown first
  pending.arSelected[0] = 1;   // @
  pending.arSelected[26] = 1;  // Z
  Show(pending, "N");
  EXPECT_EQ(WindowText(console, 21, 6, 15), "*A--------/1---");
  // AR flags have no slash or reordering: index i stands in column 21 + i, so index 26 is in
  // column 47.
  EXPECT_EQ(WindowText(console, 21, 10, 27), "@-------------------------Z");
}

// One mode and the sentence expected for it, kept without AC or AR so that the same case serves
// both groups.
struct ModeCase {
  FlagMode mode;
  const char* firstLine;  // without the group's two letters; empty for none
  const char* secondLine;
};

class ConfirmWriteModeTest : public ConfirmWriteTest,
                             public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ConfirmWriteModeTest, BothGroupsShowTheModeSentence) {
  const ModeCase& c = GetParam();
  for (const bool ac : {true, false}) {
    // Built anew for each group, so the other group keeps its default mode. The last check reads
    // that group's line from column 5, past the two blanks and the two letters.
    PendingChanges pending;
    (ac ? pending.acMode : pending.arMode) = c.mode;
    PrepareMenuWindow(console);
    Show(pending, "N");
    const int row = ac ? 7 : 11;
    // A mode without a sentence must leave the row blank, without even the indent or the group's
    // letters.
    const std::string first =
        *c.firstLine ? std::string("  ") + (ac ? "AC" : "AR") + c.firstLine : std::string();
    const std::string second = *c.secondLine ? std::string("  ") + c.secondLine : std::string();
    EXPECT_EQ(WindowRow(console, row), first) << (ac ? "AC" : "AR");
    EXPECT_EQ(WindowRow(console, row + 1), second) << (ac ? "AC" : "AR");
    if (!first.empty()) {
      EXPECT_EQ(WindowAttribute(console, 3, row), WhiteOnBlue);
    }
    // The other group is untouched by this mode.
    EXPECT_EQ(WindowText(console, 5, ac ? 11 : 7, 25), " Flags WILL NOT be altere");
  }
}

// Modes 0 to 3 have sentences, and mode 3 needs a second row. The values 4, -1 and 32767 lie
// outside that range and must print nothing.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConfirmWriteModeTest,
    ::testing::Values(ModeCase{0, " Flags WILL NOT be altered at all; they will remain unchanged.",
                               ""},
                      ModeCase{1, " Flags shown WILL BE GIVEN to all users", ""},
                      ModeCase{2, " Flags shown WILL BE REMOVED from all users", ""},
                      ModeCase{3, " Flags shown WILL BE GIVEN to all users and those NOT shown",
                               "WILL BE REMOVED from all users."},
                      ModeCase{4, "", ""}, ModeCase{-1, "", ""}, ModeCase{32767, "", ""}));

struct SettingCase {
  // A pointer to member lets one loop set a different field in each case.
  SwitchChoice PendingChanges::*field;
  int row;
  const char* label;
  const char* offWord;  // the word for choice 2
};

// The label starts in column 3 and dots fill the line up to column 23. For Mailbox the indented
// label is 9 characters long, so 21 - 9 + 2 = 14 dots fill columns 10 to 23 and the word starts in
// column 24.
TEST_F(ConfirmWriteTest, SettingLinesShowTheirWordInColumn24) {
  const SettingCase settings[] = {
      {&PendingChanges::clearScreen, 14, "Clear Screen", "OFF"},
      {&PendingChanges::fullScreenEditor, 15, "Full Screen Editor", "OFF"},
      {&PendingChanges::mailbox, 16, "Mailbox", "CLOSED"},
      {&PendingChanges::hotKeys, 17, "HotKeys", "OFF"},
      {&PendingChanges::screenPause, 18, "Screen Pausing", "OFF"},
  };
  for (const SettingCase& s : settings) {
    const std::string onWord = s.field == &PendingChanges::mailbox ? "OPEN" : "ON";
    // Choices 3 and -1 have no word; the line then ends after the label, without dots.
    const std::pair<SwitchChoice, std::string> values[] = {
        {0, "UNCHANGED"}, {1, onWord}, {2, s.offWord}, {3, ""}, {-1, ""}};
    for (const auto& [choice, word] : values) {
      PendingChanges pending;
      pending.*s.field = choice;
      PrepareMenuWindow(console);
      Show(pending, "N");
      const std::string label = std::string("  ") + s.label;
      const std::string expected =
          word.empty() ? label : label + std::string(21 - label.size() + 2, '.') + word;
      EXPECT_EQ(WindowRow(console, s.row), expected) << s.label << " " << choice;
      EXPECT_EQ(WindowAttribute(console, 3, s.row), GreenOnBlue) << s.label;
      if (!word.empty()) {
        EXPECT_EQ(WindowText(console, 24, s.row, static_cast<int>(word.size())), word);
        EXPECT_EQ(WindowAttribute(console, 24, s.row), WhiteOnBlue) << s.label;
        // The column works out as the first dot after the label: for Mailbox 3 + 9 - 2 = 10.
        EXPECT_EQ(WindowAttribute(console, 3 + static_cast<int>(label.size()) - 2, s.row),
                  WhiteOnBlue)
            << "dots are white: " << s.label;
      }
    }
  }
}

// Of the typed keys, x, q and Enter are passed over; Y, N and y answer the three questions in
// turn.
TEST_F(ConfirmWriteTest, QuestionsAskedInPlaceInWhite) {
  PendingChanges pending;
  pending.screenPause = 5;  // the last setting line shows no value: the questions stay white
  Show(pending,
       "xYq\rN"
       "y");
  EXPECT_EQ(
      WindowRow(console, 22),
      std::string(6, ' ') + "Should I also modify the SYSOP's account with these settings? y/n");
  EXPECT_EQ(WindowRow(console, 23),
            std::string(3, ' ') +
                "Should I make a BACKUP of the USERS.DAT file before making changes? y/n");
  // Column 20 falls inside the text of all three questions, which start in columns 12, 7 and 4.
  for (int row : {21, 22, 23}) EXPECT_EQ(WindowAttribute(console, 20, row), WhiteOnBlue) << row;
}

struct AnswerCase {
  const char* name;
  std::string_view typed;
  Answers expected;
};

TEST_F(ConfirmWriteTest, AnswersSetTheirFlags) {
  // The literal after \x1b is split because a hex escape takes in each hex digit that follows, and
  // 3 is one. In that case Y, N and y are the answers and the other keys are skipped.
  const AnswerCase cases[] = {
      {"no at once keeps the other two", "n", {0, 7, 7}},
      {"yes no no", "ynn", {1, 0, 0}},
      {"yes yes yes", "YYY", {1, 1, 1}},
      {"other keys ignored",
       "\r\x1b"
       "3qYaN7y",
       {1, 0, 1}},
      {"lower case", "yyn", {1, 1, 0}},
  };
  for (const AnswerCase& c : cases) {
    // Back to 7, so that the first case can show that n leaves the other two flags untouched.
    answers = Answers{};
    PrepareMenuWindow(console);
    Show(PendingChanges{}, c.typed);
    EXPECT_EQ(answers.writeConfirmed, c.expected.writeConfirmed) << c.name;
    EXPECT_EQ(answers.includeSysop, c.expected.includeSysop) << c.name;
    EXPECT_EQ(answers.makeBackup, c.expected.makeBackup) << c.name;
  }
}

// Such a key arrives as a zero followed by its scan code. The zero answers nothing, and the code
// is then read as a character, so 89 counts as Y.
TEST_F(ConfirmWriteTest, ExtendedKeysAreJudgedByTheirScanCode) {
  // Shift-F6 (89) reads as Y, Alt-F7 (110) as n, Alt-2 (121) as y.
  keys.Extended(89).Extended(110).Extended(121);
  ASSERT_TRUE(RunsToEnd([&] {
    ConfirmWrite(console, PendingChanges{}, answers.writeConfirmed, answers.includeSysop,
                 answers.makeBackup);
  }));
  EXPECT_EQ(answers.writeConfirmed, 1);
  EXPECT_EQ(answers.includeSysop, 0);
  EXPECT_EQ(answers.makeBackup, 1);
}

// Y answers the first question, and the screen must then still be waiting at the second.
TEST_F(ConfirmWriteTest, WaitsUntilAnswered) {
  keys.Type("Y");
  EXPECT_FALSE(RunsToEnd([&] {
    ConfirmWrite(console, PendingChanges{}, answers.writeConfirmed, answers.includeSysop,
                 answers.makeBackup);
  }));
}

}  // namespace
}  // namespace talmera
