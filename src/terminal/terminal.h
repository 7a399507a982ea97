// Shows the Console's cells on the user's terminal and reads its keys (ncursesw; the only
// curses user). The 80x25 screen is centred in a larger terminal; a smaller one shows a notice
// until it is resized. The terminal is brought up to date whenever a key is awaited, at most
// every 50 ms while the program works, and when it leaves.
//
// Signals, once started: Ctrl-C (SIGINT, also a break on a serial line) discards the waiting
// keys at the next key read or console write, writes "^C" and a line end at the cursor, gives
// the terminal back in its normal mode with the screen left visible, and ends the program with
// exit code 255. SIGTERM and SIGHUP give the terminal back and end with 128 + the signal number
// at once. The I/O failure stop gives the terminal back with the screen left visible above its
// line, as after Ctrl-C. Ctrl-Z suspends; the screen is redrawn on resume; a resize redraws at
// once. SIGPIPE and SIGXFSZ are ignored (a write past a file-size limit fails with EFBIG instead).
//
// Child processes (the backup's command processor): call SuspendForChild() before starting
// one and ResumeAfterChild() after it has ended. In between the terminal is in the user's
// normal mode (echo, line editing) with our screen still on it, and SIGTSTP, SIGPIPE and
// SIGXFSZ are at their defaults so that the child inherits the defaults and Ctrl-Z stops the
// child and us together; our other handlers are reset for the child by exec itself. Both are
// no-ops when no terminal is active.
#pragma once

#include <memory>

#include "terminal/console.h"

namespace talmera {

/// Why Start() gave no terminal.
enum class TerminalRefusal {
  None,
  UnknownType,   // terminfo has no entry for the type in TERM
  NoFullScreen,  // the type cannot address the cursor, or is a hard-copy or generic type (dumb)
};

/// How the program leaves the terminal at its end.
enum class TerminalLeave {
  Restore,     // the terminal as the user had it
  KeepScreen,  // the program's last screen stays visible, the shell prompt below it
};

struct TerminalState;  // what a started terminal keeps, in terminal.cpp

class Terminal : public KeySource, public ConsoleObserver {
 public:
  /// Takes over the terminal on standard input and output (both must be terminals).
  /// Returns nullptr, with the terminal untouched and the reason in `refusal` when given, when
  /// the terminal type is unknown or cannot show full screens.
  static std::unique_ptr<Terminal> Start(TerminalRefusal* refusal = nullptr);
  /// Gives the terminal back as the user had it if Leave() was not called.
  ~Terminal() override;

  PcKey NextKey(const Console& console) override;
  void ConsoleChanged(const Console& console) override;

  /// Brings the terminal up to date one last time and gives it back.
  void Leave(const Console& console, TerminalLeave how);

 private:
  Terminal();
  std::unique_ptr<TerminalState> state_;
};

/// Before a child process runs on the terminal: the screen brought up to date, the terminal
/// in the user's normal mode, SIGTSTP, SIGPIPE and SIGXFSZ at their defaults.
void SuspendForChild();
/// After the child has ended: our mode and signal handling again, the screen redrawn whole.
void ResumeAfterChild();

/// The I/O failure stop's clean-up: the terminal given back with the program's screen as it
/// stands (pending drawing done first) left visible above the stop's line, as after Ctrl-C.
/// Nothing when no terminal is active.
void GiveBackTerminalForStop();

}  // namespace talmera
