#include "platform/iostop.h"

#include <unistd.h>

#include <array>
#include <cstdio>

namespace talmera {

namespace {
struct WorkCleanup {
  void (*run)(void*) = nullptr;
  void* context = nullptr;
};

void (*stopCleanup)() = nullptr;
std::array<WorkCleanup, WorkCleanupSlots> workCleanups{};
}  // namespace

std::string RuntimeErrorLine(int errorNumber, StopSite site) {
  char line[64];
  (void)std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", errorNumber, site.segment,
                site.offset);
  return line;
}

void SetStopCleanup(void (*cleanup)()) { stopCleanup = cleanup; }

void AddStopWorkCleanup(void (*cleanup)(void* context), void* context) {
  RemoveStopWorkCleanup(cleanup, context);
  for (WorkCleanup& slot : workCleanups) {
    if (slot.run == nullptr) {
      slot = {cleanup, context};
      return;
    }
  }
}

void RemoveStopWorkCleanup(void (*cleanup)(void* context), void* context) {
  for (WorkCleanup& slot : workCleanups) {
    if (slot.run == cleanup && slot.context == context) slot = {};
  }
}

void IoFailureStop(int errorNumber, StopSite site) {
  // Newest first; each is taken out before it runs, so a stop inside it ends here.
  for (auto slot = workCleanups.rbegin(); slot != workCleanups.rend(); ++slot) {
    const WorkCleanup cleanup = *slot;
    *slot = {};
    if (cleanup.run != nullptr) cleanup.run(cleanup.context);
  }
  if (stopCleanup != nullptr) stopCleanup();
  const std::string line = RuntimeErrorLine(errorNumber, site) + "\n";
  std::fflush(stdout);
  [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
  _exit(errorNumber >= 1 && errorNumber <= 255 ? errorNumber : 255);
}

}  // namespace talmera
