// The command processor: finding it, starting it with "/C" and a command, waiting for it.
#pragma once

#include <string>
#include <string_view>

namespace talmera {

/// Run around every child so that it finds the terminal as a shell would leave it. The
/// terminal layer sets them; by default they do nothing.
struct ChildTerminalHooks {
  void (*beforeChild)() = nullptr;  // terminal to its normal mode, the layer's handlers aside
  void (*afterChild)() = nullptr;   // the program's terminal mode and handlers again
};

/// Installs the hooks run before and after each child.
void SetChildTerminalHooks(ChildTerminalHooks hooks);

/// How a child went: whether it could be started, and how it ended.
struct ChildOutcome {
  bool started = false;
  int startError = 0;   // the system's error number when it could not be started
  bool exited = false;  // it ended by itself rather than by a signal
  int exitStatus = 0;

  /// Started, ended by itself, and with status 0.
  bool Succeeded() const { return started && exited && exitStatus == 0; }
};

/// The processor's file name: COMSPEC when it is set and not empty, otherwise talmera-cmd in
/// the running program's own directory (empty when that cannot be found out).
std::string CommandProcessorPath();

/// Starts the command processor directly (no shell in between) with exactly the two
/// arguments "/C" and `command`, in the program's environment, and waits for it to end.
/// Ctrl-C and Ctrl-\ reach the processor from the terminal and leave the program running;
/// a processor still running InterruptGraceMs after the first of them is ended as
/// EndRunningChild ends it, and counts as ended by a signal.
ChildOutcome RunCommandProcessor(std::string_view command);

/// How long a processor may go on after a Ctrl-C, and how long it has after SIGTERM before
/// SIGKILL follows.
inline constexpr int InterruptGraceMs = 5000;
inline constexpr int EndGraceMs = 2000;

/// Ends the command processor that RunCommandProcessor is waiting for, if any: SIGTERM (and
/// SIGCONT, in case it is stopped), then SIGKILL when it has not ended EndGraceMs later; it is
/// reaped before this returns. Async-signal-safe, for a handler that ends the program.
void EndRunningChild();

/// Where the backup's command goes: the real processor, or a stand-in in tests.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual ChildOutcome Run(std::string_view command) = 0;
};

/// The runner that calls RunCommandProcessor.
CommandRunner& SystemCommandRunner();

}  // namespace talmera
