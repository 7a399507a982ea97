#include "platform/inode_flags.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace talmera {

InodeWriteFlags WriteFlagsOf(int fd) {
  int flags = 0;
  // A file system without these attributes refuses the question: nothing forbids the write.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return InodeWriteFlags::Writable;
  if ((flags & FS_IMMUTABLE_FL) != 0) return InodeWriteFlags::Immutable;
  if ((flags & FS_APPEND_FL) != 0) return InodeWriteFlags::AppendOnly;
  return InodeWriteFlags::Writable;
}

}  // namespace talmera
