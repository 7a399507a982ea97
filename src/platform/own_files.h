// The files this program has made and not yet handed over (a pass's work file, a backup's
// temporary copy), listed while they exist, so that a signal that ends the program removes
// them first. The list is fixed slots written before they count, so that a signal handler
// may read it; a file is removed only while its name still leads to the file listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talmera {

/// How many files can be listed at once, and the longest host path a slot holds.
inline constexpr std::size_t OwnFileSlots = 8;
inline constexpr std::size_t OwnFilePathLimit = 4096;

/// Lists the file at `hostPath` with this device and inode as the program's own. The slot's
/// number, or -1 when no slot is free or the path is too long (the file is then left to the
/// next run that writes there, as after a kill).
int ListOwnFile(const std::string& hostPath, uint64_t device, uint64_t inode);

/// The file is not the program's to remove any more (it took its final name, was removed, or
/// another program took its name). Nothing for -1.
void UnlistOwnFile(int slot);

/// Removes every listed file whose name still leads to it, and empties the list; only in the
/// process that listed them (not in a child between fork and exec). Async-signal-safe.
void RemoveOwnFiles();

}  // namespace talmera
