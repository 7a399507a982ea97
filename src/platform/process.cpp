#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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

/// While the child runs, the keyboard's interrupt and quit signals are the child's business:
/// the program ignores them and puts its own dispositions back afterwards.
class ChildSignals {
 public:
  ChildSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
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
  const int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    outcome.startError = error;
    return outcome;
  }
  outcome.started = true;

  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == child && WIFEXITED(status)) {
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

CommandRunner& SystemCommandRunner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace talmera
