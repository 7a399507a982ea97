// The program's own screens: splash image, main menu, reset screen, exit confirmation and the
// main loop, against the console model.
#include <gtest/gtest.h>

#include "screen_reader.h"
#include "screens/menu/exit_screen.h"
#include "screens/menu/main_menu.h"
#include "screens/menu/program.h"
#include "screens/menu/reset_screen.h"
#include "screens/menu/splash_screen.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// The console starts with the whole screen as its window, so tests that need the narrower one set
// it themselves.
class ControlScreensTest : public ::testing::Test {
 protected:
  ScriptedKeys keys;
  Console console{keys};
};

/// Runs the test in a fresh directory holding a QUENDRIX.DAT that names DATA\.
class InBbsDirectory {
 public:
  // dir_ is declared before inside_ because MakeConfig already uses it while inside_ is being
  // initialised. Destruction runs the other way round, so inside_ goes while the directory object
  // still exists.
  InBbsDirectory() : inside_(MakeConfig(dir_)) {}

 private:
  static const std::string& MakeConfig(const TempDir& dir) {
    std::string config(7031, '\0');
    config[0] = 5;
    config.replace(1, 5, "DATA\\");
    dir.WriteFile("QUENDRIX.DAT", config);
    return dir.Path();
  }
  TempDir dir_;
  ScopedCurrentDirectory inside_;
};

// The image stores two bytes per cell, row by row, with positions counted from 1. Column 30 of row
// 5 is cell 4 * 80 + 29 = 349, so its character is byte 698.
uint8_t ImageChar(int column, int row) {
  return SplashImage()[2 * static_cast<std::size_t>((row - 1) * 80 + column - 1)];
}
// The attribute is the byte after the character.
uint8_t ImageAttr(int column, int row) {
  return SplashImage()[2 * static_cast<std::size_t>((row - 1) * 80 + column - 1) + 1];
}

// The expected characters are the double-line corners, edges and sides of the PC character set.
TEST_F(ControlScreensTest, SplashFrameAndTitleBar) {
  EXPECT_EQ(ImageChar(1, 1), 201);
  EXPECT_EQ(ImageChar(80, 1), 187);
  EXPECT_EQ(ImageChar(1, 25), 200);
  EXPECT_EQ(ImageChar(80, 25), 188);
  for (int c = 2; c <= 79; ++c) {
    EXPECT_EQ(ImageChar(c, 25), 205) << c;
    EXPECT_EQ(ImageAttr(c, 25), 27) << c;
    // The title bar takes the place of the line in columns 25 to 55; it is checked further down.
    if (c < 25 || c > 55) {
      EXPECT_EQ(ImageChar(c, 1), 205) << c;
    }
  }
  for (int r = 2; r <= 24; ++r) {
    EXPECT_EQ(ImageChar(1, r), 186);
    EXPECT_EQ(ImageChar(80, r), 186);
    EXPECT_EQ(ImageAttr(1, r), 27);
    EXPECT_EQ(ImageAttr(80, r), 27);
  }
  EXPECT_EQ(ImageChar(25, 1), 219);
  EXPECT_EQ(ImageAttr(25, 1), 1);
  for (int c = 26; c <= 36; ++c) EXPECT_EQ(ImageAttr(c, 1), 26);
  for (int c = 37; c <= 55; ++c) EXPECT_EQ(ImageAttr(c, 1), 30);
  EXPECT_EQ(ImageChar(26, 1), '=');
  EXPECT_EQ(ImageChar(35, 1), '=');
  EXPECT_EQ(ImageChar(36, 1), ' ');
  EXPECT_EQ(ImageChar(55, 1), ' ');
}

TEST_F(ControlScreensTest, SplashTextsInTheirRowsColumnsAndColours) {
  struct Case {
    const char* text;
    int column, row;
    uint8_t attribute;
  };
  // These are screen positions, not window ones, because the image covers the frame as well.
  for (const Case& c : {Case{"-= Q U E N D R I X =-", 30, 5, 15}, Case{"version 2.0", 35, 15, 11},
                        Case{"Press any key to continue", 29, 23, 10}}) {
    const std::string text = c.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int column = c.column + static_cast<int>(i);
      EXPECT_EQ(ImageChar(column, c.row), static_cast<uint8_t>(text[i])) << c.text;
      EXPECT_EQ(ImageAttr(column, c.row), c.attribute) << c.text;
    }
  }
  // The logos use only the box and block characters.
  for (int r = 10; r <= 12; ++r) {
    for (int c = 14; c <= 66; ++c) {
      const uint8_t ch = ImageChar(c, r);
      // Blank, full block, lower half block and upper half block.
      EXPECT_TRUE(ch == ' ' || ch == 219 || ch == 220 || ch == 223) << c << "," << r;
      EXPECT_EQ(ImageAttr(c, r), 14);
    }
  }
  for (int c = 27; c <= 56; ++c) EXPECT_EQ(ImageAttr(c, 24), 8);
}

// No key is typed, so the screen has to stop at its wait. The prompt's 25 characters fill columns
// 29 to 53, which puts the cursor in column 54.
TEST_F(ControlScreensTest, SplashNarrowsTheWindowAndWaitsAfterThePrompt) {
  EXPECT_FALSE(RunsToEnd([&] { ShowSplashScreen(console); }));
  EXPECT_EQ(console.WindowLeft(), 2);
  EXPECT_EQ(console.WindowTop(), 2);
  EXPECT_EQ(console.WindowRight(), 79);
  EXPECT_EQ(console.WindowBottom(), 24);
  EXPECT_EQ(console.CursorScreenColumn(), 54);
  EXPECT_EQ(console.CursorScreenRow(), 23);
}

TEST_F(ControlScreensTest, MainMenuTextsPositionsAndColoursOnBlue) {
  console.SetWindow(2, 2, 79, 24);
  // The first two keys match no option and must be passed over; w is accepted and handed back as a
  // capital.
  keys.Type("?!w");
  uint8_t choice = 0;
  ShowMainMenu(console, choice);
  EXPECT_EQ(choice, 'W');
  EXPECT_EQ(WindowText(console, 31, 2, 17), "TALMERA MAIN MENU");
  EXPECT_EQ(WindowAttribute(console, 31, 2), 0x1E);
  EXPECT_EQ(WindowText(console, 20, 4, 38), "Enter the option you wish to configure");
  EXPECT_EQ(WindowAttribute(console, 20, 4), 0x1F);
  EXPECT_EQ(WindowRow(console, 6), "         A - Global User AC flag settings");
  EXPECT_EQ(WindowRow(console, 14), "         Q - Quit to DOS");
  EXPECT_EQ(WindowText(console, 10, 15, 66),
            "W - Write new user list to disk (You MUST do this to save changes)");
  for (int r = 6; r <= 15; ++r) EXPECT_EQ(WindowAttribute(console, 10, r), 0x1A);
  EXPECT_EQ(WindowRow(console, 20), std::string(27, ' ') + "Enter your choice");
  EXPECT_EQ(WindowAttribute(console, 28, 20), 0x1F);
  EXPECT_EQ(WindowAttribute(console, 1, 23), 0x1F) << "cleared on blue";
  // The prompt's 17 characters start in column 28 and end in column 44, so the key is awaited
  // right after it, in column 45.
  EXPECT_EQ(console.CursorColumn(), 45);
  EXPECT_EQ(console.CellAt(1, 1).attr, 7) << "the frame stays";
}

// The zero that precedes a scan code is no option, and the code itself is then taken as a
// character: 72 is H, 81 is Q.
TEST_F(ControlScreensTest, MainMenuKeysThroughTheScanCodeRule) {
  struct Case {
    uint8_t scan;
    uint8_t choice;
  };
  for (const Case& c :
       {Case{72, 'H'}, Case{81, 'Q'}, Case{82, 'R'}, Case{83, 'S'}, Case{65, 'A'}, Case{77, 'M'}}) {
    keys.Extended(c.scan);
    uint8_t choice = 0;
    ShowMainMenu(console, choice);
    EXPECT_EQ(choice, c.choice) << int(c.scan);
  }
  keys.Type("q");
  uint8_t choice = 0;
  ShowMainMenu(console, choice);
  EXPECT_EQ(choice, 'Q');
}

// The keys to type, whether they should lead to a reset, and the outcome text with the window
// column where it starts.
struct ResetCase {
  const char* keys;
  bool reset;
  int column;
  const char* outcome;
};

class ResetScreenTest : public ControlScreensTest,
                        public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetScreenTest, OutcomeReplacesTheQuestion) {
  PrepareMenuWindow(console);
  // The pending values and run flags start out different from what a reset leaves, so a reset and
  // a refusal give different results. With nothing pending any more, a reset also marks the
  // changes as written.
  PendingChanges pending;
  pending.arSelected[3] = 1;
  pending.acMode = 2;
  pending.mailbox = 1;
  RunState run;
  run.changesWritten = 0;
  run.fatalError = 1;
  keys.Type(GetParam().keys);
  ASSERT_TRUE(RunsToEnd([&] { ResetAllSettings(console, pending, run); }));
  EXPECT_EQ(WindowText(console, 31, 2, 18), "RESET ALL SETTINGS");
  EXPECT_EQ(WindowAttribute(console, 31, 2), 0x1E);
  const std::string outcome = GetParam().outcome;
  // The whole row is compared, so any remains of the longer or shorter question would fail here.
  EXPECT_EQ(WindowRow(console, 8), std::string(GetParam().column - 1, ' ') + outcome);
  EXPECT_EQ(WindowAttribute(console, GetParam().column, 8), 0x1F);
  EXPECT_EQ(pending.arSelected[3], GetParam().reset ? 0 : 1);
  EXPECT_EQ(pending.mailbox, GetParam().reset ? 0 : 1);
  EXPECT_EQ(run.changesWritten, GetParam().reset ? 1 : 0);
  EXPECT_EQ(run.fatalError, 1) << "the reset leaves fatalError alone";
}

// Escape and x are ignored before y confirms the reset, while N refuses it. The blank at the end
// of both cases is the key that the outcome message waits for.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResetScreenTest,
    ::testing::Values(ResetCase{"\x1b"
                                "xy ",
                                true, 18, "All settings have been reset.  Press a key."},
                      ResetCase{"N ", false, 20, "Settings WERE NOT reset.  Press a key."}));

TEST_F(ControlScreensTest, ExitConfirmationOnlyWhenSomethingIsUnwritten) {
  PrepareMenuWindow(console);
  uint8_t quit = 0;
  // A value of 1 means nothing is unwritten, so quitting is granted without reading a key; none
  // has been typed at this point.
  ConfirmExit(console, 1, quit);
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(WindowRow(console, 2), "") << "no screen when nothing is unwritten";

  quit = 0;
  // With 0 the question is asked; x does not count as an answer and n turns the exit down.
  keys.Type("xn");
  ConfirmExit(console, 0, quit);
  EXPECT_EQ(quit, 0);
  EXPECT_EQ(WindowText(console, 34, 2, 11), "EXIT TO DOS");
  EXPECT_EQ(WindowText(console, 12, 12, 54),
            "You did not write the user configurations to disk.  Do");
  EXPECT_EQ(WindowText(console, 12, 13, 54),
            "you STILL wish to quit, and lose all your changes? y/n");
  // The 54 characters starting in column 12 end in column 65, and the cursor waits in the next
  // one.
  EXPECT_EQ(console.CursorColumn(), 66);

  keys.Type("Y");
  ConfirmExit(console, 0, quit);
  EXPECT_EQ(quit, 1);
}

TEST_F(ControlScreensTest, ProgramRunsResetThenLoopsUntilQuitAndGivesTheScreenBack) {
  InBbsDirectory bbs;
  Program program;
  // Both values are set before the run so that the start-up reset has something to undo. Were
  // changesWritten still 0 at the end, q would lead to the exit question and the keys would run
  // out.
  program.run.changesWritten = 0;
  program.pending.hotKeys = 2;
  // Splash key, reset with N, then quit at once: start-up reset left nothing unwritten.
  keys.Type(" rn q");
  EXPECT_EQ(RunProgram(console, program), RunEnd::Normal);
  EXPECT_EQ(program.pending.hotKeys, 0) << "start-up resets the pending changes";
  EXPECT_EQ(program.run.quitRequested, 1);
  EXPECT_EQ(keys.Remaining(), 0u);
  // Leaving must restore blank light grey on black cells, including the frame outside the menu's
  // window.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.CellAt(c, r), (Cell{' ', 7})) << c << "," << r;
  }
  EXPECT_EQ(console.WindowLeft(), 1);
  EXPECT_EQ(console.CursorScreenColumn(), 1);
  EXPECT_EQ(console.CursorScreenRow(), 1);
}

TEST_F(ControlScreensTest, QuitWithUnwrittenChangesAsksAndNKeepsThem) {
  InBbsDirectory bbs;
  Program program;
  // One key gets past the splash screen, and the run then stops at the menu for want of another.
  keys.Type(" ");
  ASSERT_FALSE(RunsToEnd([&] { RunProgram(console, program); }));
  // Set after the run because the start-up reset would have cleared it. RunCommand is then called
  // directly with the choice in place, without going through the menu.
  program.pending.screenPause = 1;
  program.run.changesWritten = 0;
  program.menuChoice = 'Q';
  keys.Type("n");
  RunCommand(console, program);
  EXPECT_EQ(program.run.quitRequested, 0);
  EXPECT_EQ(program.pending.screenPause, 1);
  // The refusal left the changes unwritten, so the same command asks again, and y lets it quit.
  keys.Type("y");
  RunCommand(console, program);
  EXPECT_EQ(program.run.quitRequested, 1);
}

}  // namespace
}  // namespace talmera
