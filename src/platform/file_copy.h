// One file copied whole to a new name: written to a work file of its own beside the target,
// put on the disk, and renamed over the target, so that the target is at every moment absent,
// the complete old file or the complete copy, and a link named like the target is replaced,
// not followed. The copy gets the source's access (file_access.h: owner and group as far as they
// can be given, extended attributes and ACLs, permission bits), so it is never more readable
// than the source; an attribute that cannot be copied fails the copy. Used by the bundled command
// processor and by the command line's backup.
#pragma once

#include <optional>
#include <string>

namespace talmera {

/// Why a copy failed: one line, and the errno value behind it.
struct CopyFailure {
  std::string reason;
  int error = 0;
};

/// How the failure lines name the two files.
struct CopyNames {
  std::string source;
  std::string target;
};

/// Copies the open regular file `sourceFd` to `targetPath` (a host path). Nothing on success;
/// a failure leaves no work file behind and the target as it was. The lines read "Cannot
/// create <target>: <reason>", "Read failure on <source>: ...", "Write failure on <target>:
/// ...", or "File cannot be copied onto itself".
std::optional<CopyFailure> CopyOpenFile(int sourceFd, const std::string& targetPath,
                                        const CopyNames& names);

/// Opens the regular file at `sourcePath` (without waiting on anything else) and copies it as
/// CopyOpenFile does, both files named by their host paths.
std::optional<CopyFailure> CopyFileSafely(const std::string& sourcePath,
                                          const std::string& targetPath);

/// Handlers for SIGTERM, SIGHUP, SIGINT and SIGQUIT that remove the work file of a copy in
/// progress, then let the signal end the program as it would have; a signal that is ignored
/// stays ignored. For programs whose copy an ending signal may interrupt.
void RemoveCopyWorkFileOnEndingSignals();

}  // namespace talmera
