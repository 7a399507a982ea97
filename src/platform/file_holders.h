// Who else has a file open or locked, as /proc tells it: the programs that hold a descriptor
// of it (and whether for writing), and the locks on it (POSIX record locks, open-file-
// description locks and flock(2) locks). Reading only; the program's own process is left out.
// A holder in another PID namespace, or on another machine, is not seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talmera {

/// A process with a descriptor of the file. `name` is its comm as /proc has it (raw bytes:
/// escape it before showing it).
struct OpenHolder {
  int pid = 0;
  std::string name;
  bool writing = false;  // opened for writing (O_WRONLY or O_RDWR)
};

/// A lock on the file. `pid` is -1 when /proc names no holder (an OFD lock whose holder
/// could not be found through fdinfo); `name` is then empty.
struct LockHolder {
  int pid = -1;
  std::string name;
  std::string kind;  // "posix", "ofd" or "flock"
  bool exclusive = false;
};

/// Every other process that has the file (device, inode) open, in pid order; none when /proc
/// cannot be read.
std::vector<OpenHolder> ProcessesWithFileOpen(uint64_t device, uint64_t inode);

/// Every lock on the file (device, inode) that is not this process's own.
std::vector<LockHolder> LocksOnFile(uint64_t device, uint64_t inode);

/// A flock(2) lock of another process on the file (device, inode), read from /proc/locks
/// alone (cheap enough to ask before each batch of a write in place); nothing when there is
/// none or /proc cannot be read.
std::optional<LockHolder> FlockOnFile(uint64_t device, uint64_t inode);

/// The comm of a process, or nothing when it has gone.
std::optional<std::string> ProcessName(int pid);

}  // namespace talmera
