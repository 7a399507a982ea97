// Interim terminal: raw keys from standard input, nothing drawn.
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

namespace talmera {

struct Terminal::State {
  termios saved{};
};

Terminal::Terminal() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr must be able to delete it.
Terminal::~Terminal() = default;

std::unique_ptr<Terminal> Terminal::Start() {
  std::unique_ptr<Terminal> terminal(new Terminal());
  tcgetattr(STDIN_FILENO, &terminal->state_->saved);
  termios raw = terminal->state_->saved;
  // Raw mode turns off line buffering, echo and the signal keys, so Ctrl+C reaches NextKey as byte
  // 3.
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  return terminal;
}

PcKey Terminal::NextKey(const Console&) {
  unsigned char byte = 0;
  // End of input and a failed read both come back as 27, the code of Escape.
  if (::read(STDIN_FILENO, &byte, 1) != 1) return PcKey{27, 0};
  return PcKey{byte, 0};
}

void Terminal::ConsoleChanged(const Console&) {}

void Terminal::Leave(const Console&, TerminalLeave) {
  tcsetattr(STDIN_FILENO, TCSANOW, &state_->saved);
}

}  // namespace talmera
