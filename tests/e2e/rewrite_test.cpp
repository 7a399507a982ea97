// The "W" command in the real program: a write over a sample BBS, and the user file's survival
// of the program being killed at any moment of a pass.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "change_reference.h"
#include "fault_session.h"
#include "menu_flow.h"
#include "pass_throttle.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using fault::ReadWhole;

std::vector<uint8_t> AsBytes(const std::string& s) { return {s.begin(), s.end()}; }

/// One on/off screen: its menu key, the digit chosen and the field it sets.
struct SwitchStep {
  char key;
  char digit;
  SwitchChoice PendingChanges::*field;
};

constexpr SwitchStep MixedSwitches[] = {
    {'H', '2', &PendingChanges::hotKeys},          {'M', '2', &PendingChanges::mailbox},
    {'S', '1', &PendingChanges::screenPause},      {'C', '1', &PendingChanges::clearScreen},
    {'E', '2', &PendingChanges::fullScreenEditor},
};

/// The switches of MixedSwitches, as pending changes.
PendingChanges MixedPending() {
  PendingChanges pending;
  for (const SwitchStep& step : MixedSwitches) {
    pending.*step.field = static_cast<SwitchChoice>(step.digit - '0');
  }
  return pending;
}

/// From the splash screen to the main menu with MixedSwitches chosen, then "W" with the
/// answers Y, N (sysop left alone), N (no backup); the pass is then under way. False when a
/// screen did not come.
bool ComposeAndWrite(PtySession& s, bool held = false) {
  if (!flow::ToMenu(s, "x")) return false;
  for (const SwitchStep& step : MixedSwitches) {
    if (!flow::ChooseSwitch(s, step.key, step.digit)) return false;
  }
  if (!flow::WriteToBackupQuestion(s, 'n', 'W')) return false;
  if (held) return throttle::SendHeld(s, "n");
  s.Send("n");
  return true;
}

TEST(RewriteTest, WriteOverSampleBbsThenQuitAtOnce) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
  const std::vector<uint8_t> old = AsBytes(dir.ReadFile("DATA/USERS.DAT"));
  ASSERT_EQ(old.size(), 25u * reference::RecordBytes);

  PtySession s(dir.Path());
  ASSERT_TRUE(ComposeAndWrite(s));
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();

  EXPECT_EQ(AsBytes(dir.ReadFile("DATA/USERS.DAT")),
            reference::RewrittenFile(old, MixedPending(), false));
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DAT", "USERS.JNL"}));

  s.Send("Q");  // the changes are written: no question
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 0);
}

/// Where in the pass the program is killed: when USERS.NEW has reached this many quarters of
/// its full size (0: just made; 4: complete, between the last record and the replace), or
/// WorkFileGone: when USERS.NEW has taken USERS.DAT's name (just after the rename).
constexpr int WorkFileGone = -1;
constexpr int KillMomentsQuarters[] = {0, 1, 2, 3, 4, WorkFileGone};

TEST(RewriteTest, KilledAnywhereUsersFileIsOldOrNewWhole) {
  // More records than a 16-bit counter could number twice over.
  constexpr int Users = 70000;
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Users));
  const std::string usersDat = dir / "DATA/USERS.DAT";
  const std::string old = ReadWhole(usersDat);
  const std::vector<uint8_t> expected =
      reference::RewrittenFile(AsBytes(old), MixedPending(), false);
  const std::string rewritten(expected.begin(), expected.end());
  const std::string work = dir / "DATA/USERS.NEW";

  int sawOld = 0, sawNew = 0;
  for (const int moment : KillMomentsQuarters) {
    dir.WriteFile("DATA/USERS.DAT", old);
    std::filesystem::remove(work);
    PtySession s(dir.Path());
    ASSERT_TRUE(ComposeAndWrite(s, true));
    // The program runs in short slices and is caught, stopped, at the moment wanted.
    if (moment >= 0) {
      const off_t wanted = static_cast<off_t>(rewritten.size()) * moment / 4;
      ASSERT_TRUE(throttle::HoldAtSize(s, work, wanted))
          << "USERS.NEW never reached " << moment << " quarters of its size";
    } else {
      ASSERT_TRUE(throttle::HoldAtSize(s, work, static_cast<off_t>(rewritten.size())))
          << "USERS.NEW never reached its full size";
      ASSERT_TRUE(throttle::HoldWhen(s, [&] { return throttle::SizeOf(work) < 0; }))
          << "USERS.NEW never took USERS.DAT's name";
    }
    s.Signal(SIGKILL);
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value());

    const std::string now = ReadWhole(usersDat);
    const bool isOld = now == old;
    const bool isNew = now == rewritten;
    EXPECT_TRUE(isOld || isNew) << "killed at " << moment << " quarters: USERS.DAT has "
                                << now.size() << " bytes, neither the old nor the new file";
    // Before the work file is complete the replace cannot have happened; after it has taken
    // the name, it has.
    if (moment != 4) {
      EXPECT_EQ(isNew, moment == WorkFileGone) << "killed at " << moment;
    }
    EXPECT_TRUE(fault::JournalAgrees(dir.Path(), isNew ? "new" : "old")) << "killed at " << moment;
    std::filesystem::remove(dir / "DATA/USERS.JNL");
    sawOld += isOld;
    sawNew += isNew;
  }
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);

  // And uninterrupted, the pass gives the new file with every record numbered correctly.
  dir.WriteFile("DATA/USERS.DAT", old);
  PtySession s(dir.Path());
  ASSERT_TRUE(ComposeAndWrite(s));
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU", 60000)) << s.ScreenDump();
  EXPECT_TRUE(ReadWhole(usersDat) == rewritten);
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

}  // namespace
}  // namespace talmera
