/*
 * Loops around pread, pwrite and fdatasync that carry on after an interrupting signal or a short
 * transfer, with no state shared between calls.
 */
#include "platform/positioned_io.h"

#include <unistd.h>

#include <cerrno>

namespace talmera {

long ReadFullAt(int fd, uint64_t offset, std::span<uint8_t> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    // After 3 of 8 bytes at offset 100, the next call asks for 5 at 103.
    const ssize_t got = ::pread(fd, into.data() + filled, into.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<long>(filled);
}

int WriteFullAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t done =
        ::pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(offset + put));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    // A write of nothing sets no errno, and repeating it could loop forever.
    if (done == 0) return ENOSPC;
    put += static_cast<std::size_t>(done);
  }
  return 0;
}

int SyncFileData(int fd) {
  while (::fdatasync(fd) != 0) {
    // Only an interrupted sync is repeated.
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace talmera
