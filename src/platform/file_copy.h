// One file copied whole to a new name: written to a work file of its own beside the target,
// put on the disk, and renamed over the target, so that the target is at every moment absent,
// the complete old file or the complete copy, and a link named like the target is replaced,
// not followed. The copy gets the source's permission bits under the umask and, as root, its
// owner and group. Used by the bundled command processor and by the command line's backup.
#pragma once

#include <optional>
#include <string>

namespace talmera {

/// Why a copy failed: one line, and the errno value behind it (0 when there is none).
struct CopyFailure {
  std::string reason;
  int error = 0;
};

/// Copies the file at `sourcePath` to `targetPath` (host paths). Nothing on failure, which
/// leaves no work file behind.
std::optional<CopyFailure> CopyFileSafely(const std::string& sourcePath,
                                          const std::string& targetPath);

}  // namespace talmera
