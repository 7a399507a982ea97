// The setting editors through the real program on a sample BBS: composing changes with every
// editor, writing them, and the selections outliving writes, visits and the reset.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "change_reference.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// Window positions are screen positions less one: the window starts at screen cell (2, 2).
constexpr int ArToggleColumn = 28, ArToggleRow = 17;
constexpr int AcToggleColumn = 32, AcToggleRow = 18;
const std::string NoArFlags(27, '-');
const std::string NoAcFlags = "----------/----";

class EditorsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 6));
    original = dir.ReadFile("DATA/USERS.DAT");
    ASSERT_EQ(original.size(), 6u * reference::RecordBytes);
    session.emplace(dir.Path());
    ASSERT_TRUE(session->WaitForText("Press any key")) << session->ScreenDump();
    session->Send(" ");
    ExpectMainMenu();
  }

  PtySession& S() { return *session; }

  void ExpectMainMenu() {
    ASSERT_TRUE(S().WaitForText("TALMERA MAIN MENU")) << S().ScreenDump();
    ASSERT_TRUE(S().WaitUntilStable()) << S().ScreenDump();
  }

  /// Waits for `text` on the screen, then types `keys`.
  void At(std::string_view text, std::string_view keys) {
    ASSERT_TRUE(S().WaitForText(text)) << "waiting for " << text << "\n" << S().ScreenDump();
    S().Send(keys);
  }

  /// From the main menu: opens a flag editor, types `toggles`, confirms them and the mode.
  void ComposeFlags(char menuKey, std::string_view title, std::string_view toggles, char mode) {
    S().Send(std::string(1, menuKey));
    At(title, toggles);
    S().Send("\r");
    At("Are you SURE the flags are set the way you want? y/n", "y");
    At("HOW I should set these flags:", std::string(1, mode));
    At(std::string("You chose: ") + mode, "y");
    ExpectMainMenu();
  }

  /// From the main menu: an on/off screen's choice, confirmed.
  void ComposeSwitch(char menuKey, std::string_view title, char choice) {
    S().Send(std::string(1, menuKey));
    At(title, std::string(1, choice));
    At("Are you SURE this is what you want? y/n", "y");
    ExpectMainMenu();
  }

  /// The toggle line that a flag editor shows on opening; leaves it again with mode 0.
  std::string FlagLineOnVisit(char menuKey, std::string_view title, int column, int row,
                              int length) {
    S().Send(std::string(1, menuKey));
    EXPECT_TRUE(S().WaitForText(title)) << S().ScreenDump();
    S().WaitUntilStable();
    const std::string line = S().Text(column, row, length);
    S().Send("\r");
    EXPECT_TRUE(S().WaitForText("the way you want? y/n")) << S().ScreenDump();
    S().Send("y");
    EXPECT_TRUE(S().WaitForText("HOW I should set these flags:")) << S().ScreenDump();
    S().Send("0y");
    ExpectMainMenu();
    return line;
  }

  void Write() {
    S().Send("W");
    At("Is ALL this info correct, to be set for EVERY user? y/n", "y");
    At("Should I also modify the SYSOP's account with these settings? y/n", "n");
    At("Should I make a BACKUP of the USERS.DAT file before making changes? y/n", "n");
    ExpectMainMenu();
  }

  void QuitAtOnce() {
    S().Send("Q");
    const auto end = S().WaitForExit();
    ASSERT_TRUE(end.has_value()) << "Q asked instead of ending\n" << S().ScreenDump();
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, 0);
  }

  std::vector<uint8_t> Expected(const PendingChanges& pending) const {
    return reference::RewrittenFile(std::vector<uint8_t>(original.begin(), original.end()), pending,
                                    false);
  }
  std::vector<uint8_t> UsersFile() const {
    const std::string bytes = dir.ReadFile("DATA/USERS.DAT");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  TempDir dir;
  std::string original;
  std::optional<PtySession> session;
};

TEST_F(EditorsEndToEnd, EveryEditorComposesAndTheWriteAppliesTheRules) {
  // AR: a, b and the Up arrow (its scan code 72 is 'H'), given; AC: the asterisk and L,
  // exactly these.
  ComposeFlags('F', "GLOBAL USER AR FLAG SETTINGS", std::string("ab") + std::string(keys::Up), '1');
  ComposeFlags('A', "GLOBAL USER AC FLAG SETTING", "*l", '3');
  ComposeSwitch('C', "SET CLEAR-SCREEN TOGGLE FOR ALL USERS", '1');
  ComposeSwitch('E', "SET FULL SCREEN EDITOR TOGGLE FOR ALL USERS", '2');
  ComposeSwitch('H', "SET HOTKEY TOGGLE FOR ALL USERS", '1');
  ComposeSwitch('M', "SET MAILBOXES ON/OFF FOR ALL USERS", '2');
  ComposeSwitch('S', "SET SCREEN PAUSE ON/OFF FOR ALL USERS", '1');

  // Something is unwritten: Q asks, and N keeps everything.
  S().Send("Q");
  At("you STILL wish to quit, and lose all your changes? y/n", "n");
  ExpectMainMenu();

  Write();
  PendingChanges pending;
  pending.arSelected[1] = pending.arSelected[2] = pending.arSelected['H' - '@'] = 1;
  pending.arMode = 1;
  pending.acSelected[4] = pending.acSelected[13] = 1;  // L and *
  pending.acMode = 3;
  pending.clearScreen = 1;
  pending.fullScreenEditor = 2;
  pending.hotKeys = 1;
  pending.mailbox = 2;
  pending.screenPause = 1;
  EXPECT_TRUE(UsersFile() == Expected(pending)) << "the written file differs from the rules";
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));

  QuitAtOnce();
}

TEST_F(EditorsEndToEnd, SelectionsSurviveAWriteAndAnotherVisit) {
  ComposeFlags('F', "GLOBAL USER AR FLAG SETTINGS", "@qz", '2');
  ComposeFlags('A', "GLOBAL USER AC FLAG SETTING", "v4", '1');
  Write();

  EXPECT_EQ(FlagLineOnVisit('F', "GLOBAL USER AR FLAG SETTINGS", ArToggleColumn, ArToggleRow, 27),
            "@----------------Q--------Z");
  EXPECT_EQ(FlagLineOnVisit('A', "GLOBAL USER AC FLAG SETTING", AcToggleColumn, AcToggleRow, 15),
            "---------V/---4");
  // Leaving both with mode 0 marked nothing unwritten: Q ends at once.
  QuitAtOnce();
}

TEST_F(EditorsEndToEnd, TheResetClearsTheFlagLinesBackToDashes) {
  ComposeFlags('F', "GLOBAL USER AR FLAG SETTINGS", "kx", '3');
  ComposeFlags('A', "GLOBAL USER AC FLAG SETTING", "ace", '2');
  ComposeSwitch('M', "SET MAILBOXES ON/OFF FOR ALL USERS", '1');

  S().Send("R");
  At("Are you SURE you want to reset ALL settings? y/n", "Y");
  At("All settings have been reset.  Press a key.", " ");
  ExpectMainMenu();

  EXPECT_EQ(FlagLineOnVisit('F', "GLOBAL USER AR FLAG SETTINGS", ArToggleColumn, ArToggleRow, 27),
            NoArFlags);
  EXPECT_EQ(FlagLineOnVisit('A', "GLOBAL USER AC FLAG SETTING", AcToggleColumn, AcToggleRow, 15),
            NoAcFlags);

  // Nothing pending: a write leaves every record as it was.
  Write();
  EXPECT_TRUE(UsersFile() == std::vector<uint8_t>(original.begin(), original.end()));
  QuitAtOnce();
}

}  // namespace
}  // namespace talmera
