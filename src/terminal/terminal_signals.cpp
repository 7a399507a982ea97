#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/ending_signals.h"
#include "platform/process.h"

namespace talmera {

namespace {

volatile sig_atomic_t signalNoted = 0;
volatile sig_atomic_t breakNoted = 0;
volatile sig_atomic_t redrawNoted = 0;
volatile sig_atomic_t suspendNoted = 0;
int wakeRead = -1;
int wakeWrite = -1;

// What the end-at-once handler needs, prepared while the terminal is taken over.
termios endModes{};
volatile sig_atomic_t endModesSaved = 0;
std::array<char, 256> leaveBytes{};
volatile sig_atomic_t leaveLength = 0;

void Wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
  errno = saved;
}

void Note(volatile sig_atomic_t& flag) {
  flag = 1;
  signalNoted = 1;
  Wake();
}

void OnBreak(int) { Note(breakNoted); }
void OnRedraw(int) { Note(redrawNoted); }
void OnSuspend(int) { Note(suspendNoted); }

void OnEnd(int signo) {
  // The terminal first, so that a processor slow to end does not keep it from its user; then
  // the processor, the program's own files, and the end by the same signal.
  if (leaveLength > 0) {
    [[maybe_unused]] const ssize_t n =
        ::write(STDOUT_FILENO, leaveBytes.data(), static_cast<std::size_t>(leaveLength));
  }
  if (endModesSaved != 0) tcsetattr(STDIN_FILENO, TCSANOW, &endModes);
  EndBySignal(signo);
}

struct SignalHandler {
  int signo;
  void (*handler)(int);
};
// SIGINT is the break key here; every other ending signal ends the program through OnEnd.
constexpr std::array<SignalHandler, 4> Handlers = {{
    {SIGINT, &OnBreak},
    {SIGWINCH, &OnRedraw},
    {SIGTSTP, &OnSuspend},
    {SIGCONT, &OnRedraw},
}};
constexpr std::array<int, 2> IgnoredSignals = {SIGPIPE, SIGXFSZ};

void SetDisposition(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // An end runs alone: no other ending signal breaks into it.
  if (handler == &OnEnd) action.sa_mask = EndingSignalSet();
  action.sa_flags = SA_RESTART;  // file calls elsewhere must not fail with EINTR
  sigaction(signo, &action, nullptr);
}

/// Every ending signal but the break key's, with `handler`.
void SetEndingDispositions(void (*handler)(int)) {
  for (int signo : EndingSignals()) {
    if (signo != SIGINT) SetDisposition(signo, handler);
  }
}

}  // namespace

bool SignalsNoted() { return signalNoted != 0; }

NotedSignals TakeNotedSignals() {
  signalNoted = 0;
  NotedSignals noted;
  noted.breakKey = breakNoted != 0;
  noted.suspend = suspendNoted != 0;
  noted.redraw = redrawNoted != 0;
  suspendNoted = 0;
  redrawNoted = 0;
  // A break is not taken back: the program ends on it.
  return noted;
}

int SignalWakeDescriptor() {
  if (wakeRead >= 0) return wakeRead;
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  wakeRead = fds[0];
  wakeWrite = fds[1];
  return wakeRead;
}

void DrainSignalWake() {
  char buffer[64];
  while (::read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

void InstallTerminalSignals() {
  for (const SignalHandler& h : Handlers) SetDisposition(h.signo, h.handler);
  SetEndingDispositions(&OnEnd);
  for (int signo : IgnoredSignals) SetDisposition(signo, SIG_IGN);
}

void ResetTerminalSignals() {
  for (const SignalHandler& h : Handlers) SetDisposition(h.signo, SIG_DFL);
  SetEndingDispositions(SIG_DFL);
  for (int signo : IgnoredSignals) SetDisposition(signo, SIG_DFL);
}

void DefaultChildSignals() {
  SetDisposition(SIGTSTP, SIG_DFL);
  for (int signo : IgnoredSignals) SetDisposition(signo, SIG_DFL);
}

void RestoreChildSignals() {
  SetDisposition(SIGTSTP, &OnSuspend);
  for (int signo : IgnoredSignals) SetDisposition(signo, SIG_IGN);
}

void SuspendProgram() {
  SetDisposition(SIGTSTP, SIG_DFL);
  ::kill(::getpid(), SIGTSTP);
  // Stopped here until continued.
  SetDisposition(SIGTSTP, &OnSuspend);
}

void PrepareEndAtOnce(const termios& userModes, std::string_view bytes) {
  endModes = userModes;
  endModesSaved = 1;
  const std::size_t length = std::min(bytes.size(), leaveBytes.size());
  std::copy_n(bytes.begin(), length, leaveBytes.begin());
  leaveLength = static_cast<sig_atomic_t>(length);
}

void ForgetEndAtOnce() { leaveLength = 0; }

}  // namespace talmera
