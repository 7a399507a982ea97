// The signals of the full-screen program. The handlers only note what happened and wake the
// key wait through a pipe; the terminal acts on it at its next key read or console write.
// Every ending signal but SIGINT (ending_signals.h) ends the program at once: the terminal's
// leaving bytes are written and its modes put back, a running child is ended, the program's
// own files removed, then the program ends by that same signal. SIGINT is the break key. SIGPIPE
// and SIGXFSZ are ignored (a write past a file-size limit fails with EFBIG).
#pragma once

#include <termios.h>

#include <string_view>

namespace talmera {

/// What the handlers noted since it was last taken.
struct NotedSignals {
  bool breakKey = false;  // SIGINT: Ctrl-C or a break
  bool suspend = false;   // SIGTSTP: Ctrl-Z
  bool redraw = false;    // SIGWINCH or SIGCONT: the size may have changed, the screen is lost
};

/// True when a handler noted something not yet taken. Async-signal-safe to read.
bool SignalsNoted();
/// Takes what was noted, leaving nothing noted.
NotedSignals TakeNotedSignals();

/// The descriptor that becomes readable when a signal was noted (the pipe is made once);
/// -1 when it cannot be made.
int SignalWakeDescriptor();
/// Empties the wake pipe.
void DrainSignalWake();

/// Installs the handlers, and the dispositions of the ignored signals.
void InstallTerminalSignals();
/// Every signal of ours at its default again.
void ResetTerminalSignals();
/// For a child or a suspend: SIGTSTP and the ignored signals at their defaults...
void DefaultChildSignals();
/// ...and ours again afterwards.
void RestoreChildSignals();
/// Stops the program as Ctrl-Z would, with our own SIGTSTP handler out of the way; returns
/// when it is continued.
void SuspendProgram();

/// What the end-at-once handler gives back: the terminal's modes and the bytes that leave its
/// screen (at most 256). Bytes that are empty write nothing.
void PrepareEndAtOnce(const termios& userModes, std::string_view leaveBytes);
/// The terminal is given back: the handler writes nothing any more.
void ForgetEndAtOnce();

}  // namespace talmera
