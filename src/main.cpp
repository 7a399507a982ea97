// Talmera: the sysop's bulk user editor. Wires the terminal to the program and runs it.
#include <sysexits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "cli/cli.h"
#include "platform/current_directory.h"
#include "platform/io_failure.h"
#include "platform/process.h"
#include "platform/read_lease.h"
#include "platform/utf8.h"
#include "screens/menu/program.h"
#include "terminal/terminal.h"

namespace {

// Printed with the value of TERM when the terminal cannot be taken over.
constexpr const char* UnknownTypeMessage = "talmera: cannot use the terminal type \"%s\"\n";
constexpr const char* NoFullScreenMessage =
    "talmera: the terminal type '%s' cannot show full screens\n";

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread but the lease's own inherits the block.
  talmera::BlockLeaseSignal();
  const std::span<const char* const> args(const_cast<const char* const*>(argv),
                                          static_cast<std::size_t>(argc));
  const auto screens = talmera::cli::ScreensWanted(args);
  if (!screens) return talmera::cli::RunCommandLine(args);
  if (screens->bbsDir) {
    if (const auto error = talmera::EnterDirectory(*screens->bbsDir)) {
      std::fprintf(stderr, "talmera: %s: %s\n",
                   talmera::EscapedForMessage(*screens->bbsDir).c_str(), std::strerror(*error));
      return EX_NOINPUT;
    }
  }
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("talmera: needs a terminal\n", stderr);
    return 1;
  }

  talmera::TerminalRefusal refusal = talmera::TerminalRefusal::None;
  auto terminal = talmera::Terminal::Start(&refusal);
  if (terminal == nullptr) {
    const char* type = std::getenv("TERM");
    std::fprintf(stderr,
                 refusal == talmera::TerminalRefusal::NoFullScreen ? NoFullScreenMessage
                                                                   : UnknownTypeMessage,
                 talmera::EscapedForMessage(type != nullptr ? type : "").c_str());
    return 1;
  }
  // The platform's hooks, all wired here: the stop and the child processes find the terminal
  // in the state they need.
  talmera::SetStopCleanup(&talmera::GiveBackTerminalForStop);
  talmera::SetChildTerminalHooks({&talmera::SuspendForChild, &talmera::ResumeAfterChild});
  talmera::Console console(*terminal);
  console.SetObserver(terminal.get());
  talmera::Program program;
  const talmera::RunEnd end = talmera::RunProgram(console, program);
  terminal->Leave(console, end == talmera::RunEnd::Aborted ? talmera::TerminalLeave::KeepScreen
                                                           : talmera::TerminalLeave::Restore);
  return 0;
}
