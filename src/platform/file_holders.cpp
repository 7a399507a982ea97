#include "platform/file_holders.h"

namespace talmera {

// Not yet filled in: nobody is found.
std::vector<OpenHolder> ProcessesWithFileOpen(uint64_t, uint64_t) { return {}; }
std::vector<LockHolder> LocksOnFile(uint64_t, uint64_t) { return {}; }
std::optional<std::string> ProcessName(int) { return std::nullopt; }

}  // namespace talmera
