// Talmera: the sysop's bulk user editor. Wires the terminal to the program and runs it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "cli/cli.h"
#include "control/program.h"
#include "platform/iostop.h"
#include "platform/process.h"
#include "platform/read_lease.h"
#include "platform/terminal.h"

namespace {

constexpr const char* HelpText =
    "Usage: talmera [COMMAND [OPTION...]]\n"
    "Bulk user editor for a Quendrix BBS. Start it in the BBS's main directory, where\n"
    "QUENDRIX.DAT lies; compose the changes on its screens and write them with W.\n"
    "Environment: TALMERA_DRIVE_X (host directory of DOS drive X:), COMSPEC (command\n"
    "processor for the backup copy).\n";

// Printed with the value of TERM when the terminal cannot be taken over.
constexpr const char* UnknownTypeMessage = "talmera: cannot use the terminal type \"%s\"\n";
constexpr const char* NoFullScreenMessage =
    "talmera: the terminal type '%s' cannot show full screens\n";

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread but the lease's own inherits the block.
  talmera::BlockLeaseSignal();
  if (argc > 1 && talmera::cli::IsSubcommand(argv[1])) {
    return talmera::cli::RunCommandLine(
        std::span<const char* const>(const_cast<const char* const*>(argv), static_cast<std::size_t>(argc)));
  }
  // Other arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(HelpText, stdout);
      const std::string_view commands = talmera::cli::CommandLineHelp();
      (void)std::fwrite(commands.data(), 1, commands.size(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("talmera version 2.0");
      return 0;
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
                 type != nullptr ? type : "");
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
