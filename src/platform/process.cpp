#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ending_signals.h"

extern char** environ;

namespace talmera {

namespace {

ChildTerminalHooks childHooks;

constexpr std::string_view BundledProcessor = "talmera-cmd";

void RunHook(void (*hook)()) {
  if (hook != nullptr) hook();
}

std::string OwnDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

// ---- The running child. Its pid is kept where a signal handler can read it, so that an end
// of the program by a signal ends the child too; the interrupt and quit keys are noted while
// it runs, so that a child which ignores them can be ended after a grace period.

volatile sig_atomic_t runningChild = 0;
volatile sig_atomic_t interruptNoted = 0;

constexpr long PollIntervalNs = 20'000'000;
constexpr int PollsPerEndGrace = EndGraceMs / 20;

void OnInterrupt(int) { interruptNoted = 1; }

void PollPause() {
  const timespec pause{0, PollIntervalNs};
  ::nanosleep(&pause, nullptr);
}

/// While the child runs, the keyboard's interrupt and quit signals are the child's business:
/// the program only notes them, and puts its own dispositions back afterwards.
class ChildSignals {
 public:
  ChildSignals() {
    interruptNoted = 0;
    struct sigaction note {};
    note.sa_handler = &OnInterrupt;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &note, &savedInt_);
    ::sigaction(SIGQUIT, &note, &savedQuit_);
  }
  ~ChildSignals() {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

/// Reaps the child if it has ended: true then, with `status` set (0 when someone else, such as
/// EndRunningChild, reaped it first).
bool ReapIfEnded(pid_t child, int& status) {
  const EndingSignalsBlocked blocked;
  status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(child, &status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited == 0) return false;
  if (waited != child) status = SIGKILL;  // gone without a status of its own: not an exit
  runningChild = 0;
  return true;
}

/// Waits for the child to end; one still running InterruptGraceMs after a noted interrupt gets
/// SIGTERM, and SIGKILL EndGraceMs after that.
int WaitForChild(pid_t child) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> interruptedAt;
  std::optional<Clock::time_point> terminatedAt;
  bool killed = false;
  for (int status = 0;;) {
    if (ReapIfEnded(child, status)) return status;
    const auto now = Clock::now();
    if (interruptNoted != 0 && !interruptedAt) interruptedAt = now;
    if (interruptedAt && !terminatedAt &&
        now - *interruptedAt >= std::chrono::milliseconds(InterruptGraceMs)) {
      ::kill(child, SIGTERM);
      ::kill(child, SIGCONT);
      terminatedAt = now;
    }
    if (terminatedAt && !killed && now - *terminatedAt >= std::chrono::milliseconds(EndGraceMs)) {
      ::kill(child, SIGKILL);
      killed = true;
    }
    PollPause();
  }
}

/// Starts `program` with argv {program, "/C", command}: every signal at its default and none
/// blocked in the child, whatever the program has installed.
ChildOutcome Spawn(const std::string& program, const std::string& command) {
  ChildOutcome outcome;
  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes); error != 0) {
    outcome.startError = error;
    return outcome;
  }
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string slashC = "/C";
  std::string programName = program;
  std::string commandText = command;
  char* argv[] = {programName.data(), slashC.data(), commandText.data(), nullptr};

  pid_t child = -1;
  int error = 0;
  {
    // No end of the program may fall between the start and the pid being known.
    const EndingSignalsBlocked blocked;
    error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
    if (error == 0) runningChild = child;
  }
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    outcome.startError = error;
    return outcome;
  }
  outcome.started = true;

  const int status = WaitForChild(child);
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitStatus = WEXITSTATUS(status);
  }
  return outcome;
}

class SystemRunner : public CommandRunner {
 public:
  ChildOutcome Run(std::string_view command) override { return RunCommandProcessor(command); }
};

}  // namespace

void SetChildTerminalHooks(ChildTerminalHooks hooks) { childHooks = hooks; }

std::string CommandProcessorPath() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return comspec;
  const std::string directory = OwnDirectory();
  if (directory.empty()) return {};
  return directory + std::string(BundledProcessor);
}

ChildOutcome RunCommandProcessor(std::string_view command) {
  const std::string program = CommandProcessorPath();
  if (program.empty()) {
    ChildOutcome notFound;
    notFound.startError = ENOENT;
    return notFound;
  }
  RunHook(childHooks.beforeChild);
  ChildOutcome outcome;
  {
    ChildSignals signals;
    outcome = Spawn(program, std::string(command));
  }
  RunHook(childHooks.afterChild);
  return outcome;
}

void EndRunningChild() {
  const pid_t child = runningChild;
  if (child <= 0) return;
  const int savedErrno = errno;
  ::kill(child, SIGTERM);
  ::kill(child, SIGCONT);
  bool ended = false;
  for (int poll = 0; poll <= PollsPerEndGrace && !ended; ++poll) {
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, WNOHANG);
    ended = waited == child || (waited < 0 && errno == ECHILD);
    if (!ended) PollPause();
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  runningChild = 0;
  errno = savedErrno;
}

CommandRunner& SystemCommandRunner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace talmera
