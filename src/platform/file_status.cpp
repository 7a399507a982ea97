/*
 * Turns stat results into FileStatus, from a path, from an open descriptor, or by opening the file
 * first. StatusOfFileOpenedForReading goes through OpenForReading, which relies on
 * StatusOfOpenFile, and all of them fill the status in StatusOfStat.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace talmera {

namespace {

FileStatus StatusOfStat(const struct stat& st) {
  FileStatus status;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.size = static_cast<uint64_t>(st.st_size);
  status.links = st.st_nlink;
  // Widened before multiplying: 2 s and 5 ns give 2000000005.
  status.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  status.uid = st.st_uid;
  status.gid = st.st_gid;
  status.mode = st.st_mode;
  status.regular = S_ISREG(st.st_mode);
  return status;
}

}  // namespace

OpenedForReading OpenForReading(const std::string& hostPath) {
  OpenedForReading file;
  // What is not a regular file is not opened at all: opening a device could act on it. Its
  // status is what stat says.
  struct stat st {};
  // A failed stat falls through, so that the open below reports the error.
  if (::stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    file.status = StatusOfStat(st);
    return file;
  }
  // The name may lead to something else since the stat; O_NONBLOCK keeps the open from waiting on
  // a FIFO put there meanwhile.
  file.descriptor.Reset(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.descriptor.IsOpen()) {
    file.openError = errno;
    return file;
  }
  const auto status = StatusOfOpenFile(file.descriptor.Fd());
  if (const int* error = std::get_if<int>(&status)) {
    file.statError = *error;
  } else {
    file.status = std::get<FileStatus>(status);
  }
  return file;
}

std::variant<FileStatus, int> StatusOfOpenFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  return StatusOfStat(st);
}

std::variant<FileStatus, int> StatusOfFileOpenedForReading(const std::string& hostPath) {
  const OpenedForReading file = OpenForReading(hostPath);
  // A file that is not regular has neither error set, so its status is returned.
  if (file.openError != 0) return file.openError;
  if (file.statError != 0) return file.statError;
  return file.status;
}

std::variant<FileStatus, int> StatusOfPath(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return errno;
  return StatusOfStat(st);
}

}  // namespace talmera
