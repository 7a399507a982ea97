/*
 * Asks the terminal driver for the width and turns SIGWINCH into a flag that the program polls:
 * the handler sets it, TakeTerminalResize reports and clears it.
 */
#include "platform/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace talmera {

namespace {

volatile std::sig_atomic_t resized = 0;

void OnResize(int) { resized = 1; }

}  // namespace

std::optional<int> TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<int>(size.ws_col);
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void WatchTerminalResizes() {
  struct sigaction action {};
  action.sa_handler = &OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  (void)::sigaction(SIGWINCH, &action, nullptr);
  resized = 0;
}

bool TakeTerminalResize() {
  if (resized == 0) return false;
  // Several resizes before a call count as one; a later one sets the flag again.
  resized = 0;
  return true;
}

}  // namespace talmera
