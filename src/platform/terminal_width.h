// The width of a line-mode terminal (the command line's progress bar), read when asked and
// again after the terminal was resized.
#pragma once

#include <optional>

namespace talmera {

/// The columns of the terminal on descriptor `fd`; nothing when it is no terminal or does not
/// tell its size.
std::optional<int> TerminalColumns(int fd);

/// Whether `fd` is a terminal.
bool IsTerminal(int fd);

/// From now on a resize of the terminal (SIGWINCH) is noted. The handler only notes it and
/// restarts what it interrupts.
void WatchTerminalResizes();
/// Whether a resize came since the last call (or since WatchTerminalResizes).
bool TakeTerminalResize();

}  // namespace talmera
