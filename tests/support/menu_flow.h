// The flows the end-to-end tests drive by hand, one step at a time: past the splash screen to
// the main menu, an on/off setting chosen and confirmed, and "W" answered up to its backup
// question. Every step waits (with a timeout) for the text that shows the next screen is up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pty_session.h"

namespace talmera::flow {

/// Sends the keys, then waits for the text; on a timeout the test fails with the screen.
inline bool Step(PtySession& s, std::string_view keys, std::string_view waitFor,
                 int timeoutMs = PtyDefaultTimeoutMs) {
  s.Send(keys);
  if (s.WaitForText(waitFor, timeoutMs)) return true;
  ADD_FAILURE() << "\"" << waitFor << "\" did not appear after \"" << keys << "\":\n"
                << s.ScreenDump();
  return false;
}

/// From the splash screen to the main menu, the splash passed with `key`.
inline bool ToMenu(PtySession& s, std::string_view key = " ") {
  return Step(s, "", "Press any key") && Step(s, key, "TALMERA MAIN MENU");
}

/// At the main menu: the on/off screen of `menuKey`, `choice` typed and confirmed with Y; back
/// at the main menu when true.
inline bool ChooseSwitch(PtySession& s, char menuKey, char choice) {
  return Step(s, std::string(1, menuKey), "Enter your choice: ") &&
         Step(s, std::string(1, choice), "Are you SURE") && Step(s, "y", "TALMERA MAIN MENU");
}

/// At the main menu: `writeKey` ("W" in either case) confirmed with Y and `sysop` answered to
/// the SYSOP's account question; true when the backup question is up, for the caller to answer.
inline bool WriteToBackupQuestion(PtySession& s, char sysop = 'n', char writeKey = 'w') {
  return Step(s, std::string(1, writeKey), "Is ALL this info correct") &&
         Step(s, "y", "SYSOP's account") && Step(s, std::string(1, sysop), "BACKUP");
}

}  // namespace talmera::flow
