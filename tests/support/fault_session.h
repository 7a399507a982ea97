// Helpers for the fault and bad-input tests: driving a write from the main menu, reading big
// files whole, and telling whether the terminal was given back.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <fstream>
#include <string>
#include <vector>

#include "change_reference.h"
#include "menu_flow.h"
#include "pass_throttle.h"
#include "pty_session.h"

namespace talmera::fault {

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
