#include "platform/file_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/dosname.h"
#include "platform/file_io.h"

namespace talmera {

namespace {

constexpr std::size_t ChunkBytes = 64 * 1024;

}  // namespace

bool DosFilesIdentical(std::string_view dosNameA, std::string_view dosNameB) {
  const auto pathA = FindHostPath(dosNameA);
  const auto pathB = FindHostPath(dosNameB);
  if (!pathA || !pathB) return false;
  const Descriptor a(::open(pathA->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const Descriptor b(::open(pathB->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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
    const long gotA = ReadFull(a.Fd(), bufferA);
    const long gotB = ReadFull(b.Fd(), bufferB);
    if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
    if (gotA == 0) return true;
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) {
      return false;
    }
  }
}

}  // namespace talmera
