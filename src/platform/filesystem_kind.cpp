#include "platform/filesystem_kind.h"

#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace talmera {

namespace {

/// File systems that keep no extended attributes (statfs magic numbers, as linux/magic.h has
/// them).
constexpr std::array<uint64_t, 2> WithoutAttributes = {
    0x4d44,      // msdos, vfat
    0x2011BAB0,  // exfat
};

}  // namespace

FileSystemKind FileSystemOf(int fd) {
  FileSystemKind kind;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return kind;
  kind.magic = static_cast<uint64_t>(fs.f_type);
  kind.keepsNoAttributes = std::find(WithoutAttributes.begin(), WithoutAttributes.end(),
                                     kind.magic) != WithoutAttributes.end();
  return kind;
}

}  // namespace talmera
