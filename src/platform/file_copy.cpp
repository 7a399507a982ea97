#include "platform/file_copy.h"

#include <cerrno>

namespace talmera {

// Filled in from the bundled command processor's copy.
std::optional<CopyFailure> CopyFileSafely(const std::string&, const std::string&) {
  return CopyFailure{"not built yet", ENOSYS};
}

}  // namespace talmera
