#include "platform/file_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dosname.h"

namespace talmera {

namespace {

constexpr std::size_t ChunkBytes = 64 * 1024;

/// Closes the descriptor when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

/// Reads until `buffer` is full or the file ends; the byte count, or -1 on an error.
ssize_t ReadFull(int fd, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace

bool DosFilesIdentical(std::string_view dosNameA, std::string_view dosNameB) {
  const auto pathA = FindHostPath(dosNameA);
  const auto pathB = FindHostPath(dosNameB);
  if (!pathA || !pathB) return false;
  OpenFile a(*pathA);
  OpenFile b(*pathB);
  if (a.Fd() < 0 || b.Fd() < 0) return false;

  struct stat statA {};
  struct stat statB {};
  if (::fstat(a.Fd(), &statA) != 0 || ::fstat(b.Fd(), &statB) != 0) return false;
  if (!S_ISREG(statA.st_mode) || !S_ISREG(statB.st_mode)) return false;
  if (statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino) return false;
  if (statA.st_size != statB.st_size) return false;

  std::vector<char> bufferA(ChunkBytes);
  std::vector<char> bufferB(ChunkBytes);
  for (;;) {
    const ssize_t gotA = ReadFull(a.Fd(), bufferA);
    const ssize_t gotB = ReadFull(b.Fd(), bufferB);
    if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
    if (gotA == 0) return true;
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) {
      return false;
    }
  }
}

}  // namespace talmera
