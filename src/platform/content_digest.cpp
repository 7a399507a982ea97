#include "platform/content_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/file_io.h"

namespace talmera {

uint64_t ContentDigest::Value() const {
  // The first half of the 128 bits in canonical order.
  const Digest128 digest = stream_.Value();
  uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof value; ++i) value = value << 8 | digest.bytes[i];
  return value;
}

}  // namespace talmera

namespace talmera {

int DigestOpenFile(int fd, ContentDigest& digest) {
  std::vector<uint8_t> buffer(256 * 1024);
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    digest.Add(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

int DigestFileAt(const std::string& hostPath, ContentDigest& digest) {
  Descriptor file(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return errno;
  return DigestOpenFile(file.Fd(), digest);
}

}  // namespace talmera
