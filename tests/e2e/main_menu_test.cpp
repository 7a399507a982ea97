// The program's own screens through the real binary: splash frame, main menu, its keys, the
// reset screen and quitting.
#include <gtest/gtest.h>

#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// Drives the real program through a pseudo-terminal, sending keys and checking the text, colours,
// cursor position and exit code that result. Each test gets its own sample BBS of three records
// and a copy of its user file taken before the program starts, so a test can show that quitting
// wrote nothing. Screen positions are column first, then row, both counted from 1 on an 80 by 25
// screen. Sending and checking must alternate: a test waits for the text that proves a screen is
// up before it sends the next key.
class MainMenuE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
    users = dir.ReadFile("DATA/USERS.DAT");
  }

  /// Starts Talmera and passes the splash screen.
  void ToMenu(PtySession& s) {
    ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
    s.Send(" ");
    // The prompt on row 21 is the sign that the menu takes keys. It is 17 characters from column
    // 29, so the cursor then rests at 29 + 17 = 46, the column the tests below expect.
    ASSERT_TRUE(s.WaitForTextAt(29, 21, "Enter your choice")) << s.ScreenDump();
  }

  TempDir dir;
  std::string users;
};

TEST_F(MainMenuE2eTest, SplashFrameTitleBarAndCursor) {
  PtySession s(dir.Path());
  ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
  // The awaited text can appear while other parts of the screen are still arriving, so cells and
  // cursor are read only once output has settled.
  s.WaitUntilStable();
  EXPECT_EQ(s.Cell(1, 1).text, "╔");
  EXPECT_EQ(s.Cell(80, 1).text, "╗");
  EXPECT_EQ(s.Cell(1, 25).text, "╚");
  EXPECT_EQ(s.Cell(80, 25).text, "╝");
  EXPECT_EQ(s.Cell(1, 12).text, "║");
  EXPECT_EQ(s.Cell(40, 25).text, "═");
  // The first element is spelled as a pair because the bare braces after it take their type from
  // it. The three cells sample a corner, the right side and the bottom edge.
  for (const auto& [column, row] : {std::pair{1, 1}, {80, 12}, {40, 25}}) {
    EXPECT_EQ(s.Cell(column, row).fg, 11);
    EXPECT_EQ(s.Cell(column, row).bg, 1);
  }
  EXPECT_EQ(s.Cell(25, 1).text, "█");
  EXPECT_EQ(s.Cell(25, 1).fg, 1);
  EXPECT_EQ(s.Cell(25, 1).bg, 0);
  EXPECT_EQ(s.Text(26, 1, 10), "=QUENDRIX=");
  EXPECT_EQ(s.Cell(26, 1).fg, 10);
  EXPECT_EQ(s.Cell(37, 1).fg, 14);
  EXPECT_EQ(s.Cell(37, 1).bg, 1);
  EXPECT_EQ(s.Text(29, 23, 25), "Press any key to continue");
  EXPECT_EQ(s.Cell(29, 23).fg, 10);
  // The 25 characters of the prompt start at column 29, so the cursor stands just after them at 29
  // + 25 = 54.
  EXPECT_EQ(s.CursorColumn(), 54);
  EXPECT_EQ(s.CursorRow(), 23);
}

TEST_F(MainMenuE2eTest, MenuTextsAndColoursOnBlueInsideTheFrame) {
  PtySession s(dir.Path());
  ToMenu(s);
  s.WaitUntilStable();
  EXPECT_EQ(s.Text(32, 3, 17), "TALMERA MAIN MENU");
  EXPECT_EQ(s.Cell(32, 3).fg, 14);
  EXPECT_EQ(s.Cell(32, 3).bg, 1);
  EXPECT_EQ(s.Text(21, 5, 38), "Enter the option you wish to configure");
  EXPECT_EQ(s.Cell(21, 5).fg, 15);
  EXPECT_EQ(s.Text(11, 7, 32), "A - Global User AC flag settings");
  EXPECT_EQ(s.Text(11, 16, 66),
            "W - Write new user list to disk (You MUST do this to save changes)");
  EXPECT_EQ(s.Cell(11, 16).fg, 10);
  EXPECT_EQ(s.Cell(11, 16).bg, 1);
  // Column 2, row 24 is the bottom left cell inside the frame and holds no menu text, so its
  // background shows that the whole window was filled.
  EXPECT_EQ(s.Cell(2, 24).bg, 1) << "the window is cleared on blue";
  EXPECT_EQ(s.Cell(1, 1).text, "╔") << "the frame stays around the window";
  EXPECT_EQ(s.Cell(1, 1).bg, 1);
  EXPECT_EQ(s.CursorColumn(), 46);
  EXPECT_EQ(s.CursorRow(), 21);
}

TEST_F(MainMenuE2eTest, IgnoredKeyRewritesOnlyThePrompt) {
  PtySession s(dir.Path());
  ToMenu(s);
  s.WaitUntilStable();
  // The count is taken after the menu has settled; bytes of the menu still arriving would
  // otherwise be charged to the ignored key.
  const std::size_t before = s.Output().size();
  s.Send("x");
  s.WaitUntilStable();
  // The menu is not drawn again: far fewer bytes than one menu's text.
  EXPECT_LT(s.Output().size() - before, 200u);
  EXPECT_EQ(s.Text(32, 3, 17), "TALMERA MAIN MENU");
  EXPECT_EQ(s.CursorColumn(), 46);
}

TEST_F(MainMenuE2eTest, LowerCaseKeysAndTheResetScreenOutcomes) {
  PtySession s(dir.Path());
  ToMenu(s);
  s.Send("r");
  ASSERT_TRUE(s.WaitForTextAt(32, 3, "RESET ALL SETTINGS")) << s.ScreenDump();
  EXPECT_TRUE(s.WaitForTextAt(18, 9, "Are you SURE you want to reset ALL settings? y/n"));
  s.Send(keys::Esc);
  s.Pump(150);  // a lone Esc, not the start of Alt-N
  s.Send("n");
  // On a loaded machine Esc and n may still arrive together and read as Alt-N, which the
  // question ignores as well; then the next n answers.
  if (!s.WaitForTextAt(21, 9, "Settings WERE NOT reset.", 1000)) s.Send("n");
  ASSERT_TRUE(s.WaitForTextAt(21, 9, "Settings WERE NOT reset.  Press a key.")) << s.ScreenDump();
  const std::string notReset = "Settings WERE NOT reset.  Press a key.";
  // The question covered columns 18 to 65 and the 38-character outcome covers only 21 to 58, so
  // both ends of the question must be erased. The row is a frame cell, 19 blanks, the outcome, 78
  // - 19 - 38 = 21 blanks and the other frame cell.
  EXPECT_EQ(s.Row(9), "║" + std::string(19, ' ') + notReset +
                          std::string(78 - 19 - notReset.size(), ' ') + "║")
      << "the question's row holds only the outcome";
  s.Send(" ");
  ASSERT_TRUE(s.WaitForTextAt(29, 21, "Enter your choice"));
  s.Send("R");
  ASSERT_TRUE(s.WaitForTextAt(32, 3, "RESET ALL SETTINGS"));
  s.Send("y");
  ASSERT_TRUE(s.WaitForTextAt(19, 9, "All settings have been reset.  Press a key."))
      << s.ScreenDump();
  EXPECT_EQ(s.Cell(19, 9).fg, 15);
  EXPECT_EQ(s.Cell(19, 9).bg, 1);
  s.Send(" ");
  ASSERT_TRUE(s.WaitForTextAt(29, 21, "Enter your choice"));
  // No answer follows this key, so the program ends here only if the reset left no change pending
  // that would bring up the exit question.
  s.Send("q");
  auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
}

TEST_F(MainMenuE2eTest, UpArrowOpensTheHotkeysScreenAndPageDownQuits) {
  PtySession s(dir.Path());
  ToMenu(s);
  s.Send(keys::Up);
  ASSERT_TRUE(s.WaitForText("SET HOTKEY TOGGLE FOR ALL USERS")) << s.ScreenDump();
  // Both keys go out in one send, so the second must still be read after the first has been
  // handled.
  s.Send("0y");
  ASSERT_TRUE(s.WaitForTextAt(29, 21, "Enter your choice")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForTextAt(32, 3, "TALMERA MAIN MENU"));
  s.Send(keys::PageDown);
  auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 0);
}

TEST_F(MainMenuE2eTest, QuitWithNothingPendingEndsAtOnceOnABlankLightGreyScreen) {
  PtySession s(dir.Path());
  ToMenu(s);
  s.Send("Q");
  auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
  // An empty string means a row with no text left, frame included.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.Row(row), "") << row << "\n" << s.ScreenDump();
  const PtyCell cell = s.Cell(40, 12);
  EXPECT_TRUE(cell.bg == 0 || cell.bg == -1);
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), users) << "nothing on disk changes";
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

TEST_F(MainMenuE2eTest, QuitAfterAnUnwrittenChangeAsksAndNKeepsTheMenu) {
  PtySession s(dir.Path());
  ToMenu(s);
  s.Send("c1y");
  ASSERT_TRUE(s.WaitForTextAt(32, 3, "TALMERA MAIN MENU")) << s.ScreenDump();
  s.Send("q");
  ASSERT_TRUE(s.WaitForTextAt(35, 3, "EXIT TO DOS")) << s.ScreenDump();
  // Answering n must keep the change pending as well as return to the menu: the second q is
  // expected to ask again.
  s.Send("n");
  ASSERT_TRUE(s.WaitForTextAt(32, 3, "TALMERA MAIN MENU"));
  s.Send("q");
  ASSERT_TRUE(s.WaitForTextAt(35, 3, "EXIT TO DOS"));
  s.Send("y");
  auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, 0);
  // The change was never written with W, so confirming the exit drops it and the file still equals
  // the copy from SetUp.
  EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), users);
}

}  // namespace
}  // namespace talmera
