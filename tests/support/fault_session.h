// Helpers for the fault and bad-input tests: driving a write from the main menu, reading big
// files whole, and telling whether the terminal was given back.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "change_reference.h"
#include "cli_run.h"
#include "menu_flow.h"
#include "pass_throttle.h"
#include "pty_session.h"

namespace talmera::fault {

/// How `talmera log` judges the newest entry of the journal beside USERS.DAT of the BBS in
/// `dir`: "none" when there is none, else its state ("done", "not written", ...), or what went
/// wrong reading it.
inline std::string NewestEntryState(const std::string& dir) {
  const CliResult log = RunCli(dir, {"log", "--format", "json"});
  if (log.code != 0) return "log failed: " + log.err;
  const auto entries = nlohmann::json::parse(log.out, nullptr, false);
  if (!entries.is_array()) return "not JSON: " + log.out;
  if (entries.empty()) return "none";
  return entries[0]["state"].get<std::string>();
}

/// Whether the journal tells what became of a write the way USERS.DAT shows it ("old" or
/// "new"): a write that replaced the file has its entry, judged done (the entry goes on the
/// disk before the rename, its done line after); one that did not has none, or one judged not
/// written. A signal or a kill at any moment leaves one of these.
inline ::testing::AssertionResult JournalAgrees(const std::string& dir,
                                                const std::string& usersState) {
  const std::string entry = NewestEntryState(dir);
  const bool agrees =
      usersState == "new" ? entry == "done" : entry == "none" || entry == "not written";
  if (agrees) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "USERS.DAT is " << usersState << ", the journal's newest entry: " << entry;
}

/// A file's bytes, read in one go ("" when it is missing or not a file).
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = in.tellg();
  if (size <= 0) return "";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

/// The text window inside the splash frame, its rows joined, so that text that wrapped at the
/// window's edge reads as one.
inline std::string WindowText(const PtySession& s) {
  std::string text;
  for (int row = 2; row <= 24; ++row) text += s.Text(2, row, 78);
  return text;
}

/// The terminal modes a shell expects back: echo, lines, signals, CR to NL.
inline bool NormalModes(const termios& modes) {
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ICANON) != 0 &&
         (modes.c_lflag & ISIG) != 0 && (modes.c_iflag & ICRNL) != 0;
}

// The menu flows, under the names the fault tests have always used.
using flow::Step;
using flow::ToMenu;

/// The change the write tests compose: clear screen on.
inline PendingChanges ClearScreenOn() {
  PendingChanges pending;
  pending.clearScreen = 1;
  return pending;
}

/// At the main menu: clear screen on, then "W" answered Y, `sysop`, N (no backup). The pass is
/// under way when this returns true; when `held`, the program is stopped before it reads the
/// last answer, for throttle::HoldWhen to run it on.
inline bool ComposeAndWrite(PtySession& s, char sysop = 'n', bool held = false) {
  if (!flow::ChooseSwitch(s, 'c', '1') || !flow::WriteToBackupQuestion(s, sysop)) return false;
  if (held) return throttle::SendHeld(s, "n");
  s.Send("n");
  return true;
}

/// The new content of a user file after ComposeAndWrite.
inline std::string Rewritten(const std::string& old, bool includeSysop = false) {
  const std::vector<uint8_t> bytes(old.begin(), old.end());
  const std::vector<uint8_t> out = reference::RewrittenFile(bytes, ClearScreenOn(), includeSysop);
  return std::string(out.begin(), out.end());
}

}  // namespace talmera::fault
