// Reading the host's configuration file QUENDRIX.DAT into the data paths, with no console.
#pragma once

#include <string>

#include "model/data_paths.h"
#include "platform/io_failure.h"
#include "platform/record_file.h"

namespace talmera {

/// Sites of the configuration's I/O failures: segment 0002.
inline constexpr StopSite ReadHostConfigSite{0x0002, 0x0001};   // reading QUENDRIX.DAT
inline constexpr StopSite CloseHostConfigSite{0x0002, 0x0002};  // closing QUENDRIX.DAT

enum class HostConfigStatus {
  Read,        // paths holds the names derived from the record
  CannotOpen,  // missing, unreadable, read-only, not a regular file: failure says
  IoFailed,    // the read or close failed (100: shorter than one record): failure says
};

struct HostConfigOutcome {
  HostConfigStatus status = HostConfigStatus::Read;
  DataPaths paths;
  /// CannotOpen: the errno value or one of the open failure's own numbers, its reason, and
  /// where the file was looked for (may be empty). IoFailed: the error number and site.
  IoFailure failure;
};

/// Reads QUENDRIX.DAT from the current directory, opened for reading and writing as the host
/// program opens it (it is never written; the command line opens it for reading alone), and
/// derives the paths from its record. CannotOpen's hostPath is where it was looked for.
HostConfigOutcome ReadHostConfig(FileAccess access = FileAccess::ReadWrite);

}  // namespace talmera
