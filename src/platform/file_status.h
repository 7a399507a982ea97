// What the system says of a file without changing it: its identity, size, time, owner and
// links. Nothing is ever opened for writing here.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/file_io.h"

namespace talmera {

struct FileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  uint64_t links = 0;
  int64_t modifiedNs = 0;  // since the epoch
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;  // type and permission bits, as stat gives them
  bool regular = false;
};

/// An existing file opened for reading alone, without waiting on the open, and what fstat says
/// of it through that descriptor.
struct OpenedForReading {
  Descriptor descriptor;
  FileStatus status;
  int openError = 0;  // the errno value of the open, 0 when it opened
  int statError = 0;  // the errno value of the fstat, 0 when it answered
};

/// Opens the file at `hostPath` (links followed) for reading alone, never waiting on the open
/// and never taking it as a controlling terminal, and examines it through the descriptor.
/// What is not a regular file (a directory, a FIFO, a device) is not opened at all: no
/// descriptor and no error, and the status (not regular) as stat gives it. Every open of an
/// existing file for reading goes through here.
OpenedForReading OpenForReading(const std::string& hostPath);

/// The file open as `fd`, or the errno value of the fstat.
std::variant<FileStatus, int> StatusOfOpenFile(int fd);

/// The file at `hostPath` (links followed), opened for reading alone and without waiting on
/// it, and examined through that descriptor: a reader never disturbs a writer's lease or
/// lock. The errno value of the open or the fstat when it fails.
std::variant<FileStatus, int> StatusOfFileOpenedForReading(const std::string& hostPath);

/// The file or directory at `hostPath` (links followed), or the errno value of the stat.
std::variant<FileStatus, int> StatusOfPath(const std::string& hostPath);

}  // namespace talmera
