#include "cli/wait.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/subcommands.h"
#include "engine/pass_words.h"
#include "platform/terminal_width.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

constexpr std::chrono::milliseconds TryEvery{200};

/// What the wait is for, in words: "waiting for NAME (pid N) to close USERS.DAT…", with the
/// user file's own name.
std::string WaitingText(const PassOutcome& outcome, const std::string& users) {
  const std::string dots = Utf8Output() ? "\u2026" : "...";
  switch (outcome.status) {
    case PassStatus::Locked:
      return "waiting for another Talmera to finish with " + users + dots;
    case PassStatus::FileLocked:
      return "waiting for " + HoldersText(outcome.holders) + " to unlock " + users + dots;
    case PassStatus::OpenForWriting:
      return "waiting for " + HoldersText(outcome.holders) + " to close " + users + dots;
    case PassStatus::ChangedMeanwhile:
      return "waiting for " + users + " to stop changing" + dots;
    default:
      return "waiting for the program that opened " + users + " to close it" + dots;
  }
}

}  // namespace

bool WorthWaitingFor(const PassOutcome& outcome) {
  switch (outcome.status) {
    case PassStatus::Locked:
    case PassStatus::FileLocked:
    case PassStatus::OpenForWriting:
    case PassStatus::OpenedMeanwhile:
    // Given up before the rename with nothing changed, as after an open: a node that closes
    // the file sets its time (DOS does so at a close), which a pass that began just then sees.
    case PassStatus::ChangedMeanwhile:
      return true;
    default:
      return false;
  }
}

PassOutcome PassWithWaiting(int seconds, const DataPaths& paths,
                            const std::function<PassOutcome()>& pass) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool said = false;
  for (;;) {
    PassOutcome outcome = pass();
    if (!WorthWaitingFor(outcome) || std::chrono::steady_clock::now() >= until) return outcome;
    if (!said && IsTerminal(STDERR_FILENO)) {
      std::fprintf(
          stderr, "talmera: %s\n",
          WaitingText(outcome, EscapedForMessage(FileNameOf(ShownPath(paths.usersPath)))).c_str());
      said = true;
    }
    std::this_thread::sleep_for(TryEvery);
  }
}

}  // namespace talmera::cli
