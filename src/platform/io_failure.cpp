/*
 * Carries a failed operation either as a thrown IoFailure or as the end of the process, with the
 * line's text built from the same number and site.
 */
#include "platform/io_failure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/own_files.h"

namespace talmera {

namespace {
void (*stopCleanup)() = nullptr;
}  // namespace

std::string SiteText(StopSite site) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04X:%04X", site.segment, site.offset);
  return text;
}

std::string RuntimeErrorLine(int errorNumber, StopSite site) {
  char number[16];
  (void)std::snprintf(number, sizeof number, "%03d", errorNumber);
  return "Runtime error " + std::string(number) + " at " + SiteText(site) + ".";
}

void SetStopCleanup(void (*cleanup)()) { stopCleanup = cleanup; }

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void RaiseIoFailure(int errorNumber, StopSite site) { throw IoFailure{errorNumber, site, {}, {}}; }

void IoFailureStop(int errorNumber, StopSite site) {
  if (stopCleanup != nullptr) stopCleanup();
  RemoveOwnFiles();
  const std::string line = RuntimeErrorLine(errorNumber, site) + "\n";
  // The write below bypasses stdio and _exit does not flush it, so text still buffered would be
  // lost.
  std::fflush(stdout);
  [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
  // An exit status keeps only 8 bits: 256 would read as 0, success.
  _exit(errorNumber >= 1 && errorNumber <= 255 ? errorNumber : 255);
}

}  // namespace talmera
