/*
 * Keeps a fixed table of files to be unlinked if the program is ended. Listing fills a free slot
 * and marks it used last; removal walks the table using no heap or lock, so it can run inside a
 * signal handler.
 */
#include "platform/own_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/ending_signals.h"

namespace talmera {

namespace {

struct Slot {
  std::array<char, OwnFilePathLimit> path{};
  uint64_t device = 0;
  uint64_t inode = 0;
  pid_t owner = 0;
  volatile sig_atomic_t used = 0;  // set last, cleared first
};

std::array<Slot, OwnFileSlots> slots;

}  // namespace

int ListOwnFile(const std::string& hostPath, uint64_t device, uint64_t inode) {
  // The longest path that fits has 4095 characters, leaving room for the terminating null.
  if (hostPath.size() >= OwnFilePathLimit) return -1;
  const EndingSignalsBlocked blocked;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& slot = slots[i];
    if (slot.used != 0) continue;
    std::memcpy(slot.path.data(), hostPath.c_str(), hostPath.size() + 1);
    slot.device = device;
    slot.inode = inode;
    slot.owner = ::getpid();
    slot.used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void UnlistOwnFile(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) return;
  slots[static_cast<std::size_t>(slot)].used = 0;
}

void RemoveOwnFiles() {
  const int savedErrno = errno;
  const pid_t self = ::getpid();
  for (Slot& slot : slots) {
    if (slot.used == 0) continue;
    // Cleared before the owner test, so a forked child empties its own copy of the list without
    // unlinking its parent's files.
    slot.used = 0;
    if (slot.owner != self) continue;
    struct stat st {};
    // A file that has since taken the name differs in device or inode and stays.
    if (::lstat(slot.path.data(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == slot.device &&
        static_cast<uint64_t>(st.st_ino) == slot.inode) {
      (void)::unlink(slot.path.data());
    }
  }
  errno = savedErrno;
}

}  // namespace talmera
