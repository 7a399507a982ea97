// The attributes of a file that the file system keeps beside its permissions (chattr(1)):
// those that forbid a write where it lies.
#pragma once

namespace talmera {

/// What the file's attributes allow of a write in place.
enum class InodeWriteFlags {
  Writable,    // neither of the two below, or the file system keeps no such attributes
  Immutable,   // chattr +i: no write at all
  AppendOnly,  // chattr +a: writes at the end alone
};

/// The attributes of the file open at `fd` (opened for reading is enough).
InodeWriteFlags WriteFlagsOf(int fd);

}  // namespace talmera
