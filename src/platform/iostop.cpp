/*
 * Builds the stop's line and ends the process with it, after running the hook kept in stopCleanup,
 * if one is set.
 */
#include "platform/iostop.h"

#include <unistd.h>

#include <cstdio>

namespace talmera {

namespace {
void (*stopCleanup)() = nullptr;
}  // namespace

std::string RuntimeErrorLine(int errorNumber, StopSite site) {
  // Even an 11-character error number makes only 39 characters, so the line is never cut.
  char line[64];
  (void)std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", errorNumber, site.segment,
                site.offset);
  return line;
}

void SetStopCleanup(void (*cleanup)()) { stopCleanup = cleanup; }

void RaiseIoFailure(int errorNumber, StopSite site) { throw IoFailure{errorNumber, site}; }

void IoFailureStop(int errorNumber, StopSite site) {
  if (stopCleanup != nullptr) stopCleanup();
  const std::string line = RuntimeErrorLine(errorNumber, site) + "\n";
  // Puts buffered output ahead of the line.
  std::fflush(stdout);
  [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
  _exit(errorNumber >= 1 && errorNumber <= 255 ? errorNumber : 255);
}

}  // namespace talmera
