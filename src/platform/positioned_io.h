// Reads and writes of a few bytes at a given place of an open file, without moving its
// position, and the file's data put on the disk: what a write in place is made of.
#pragma once

#include <cstdint>
#include <span>

namespace talmera {

/// Reads until `into` is full or the file ends, from `offset` on: the byte count, or -1 with
/// errno set.
long ReadFullAt(int fd, uint64_t offset, std::span<uint8_t> into);

/// Writes all of `bytes` at `offset`, in one call where the system takes them whole (as it
/// does for a few bytes): 0, or the error number (ENOSPC for a write that took nothing).
int WriteFullAt(int fd, uint64_t offset, std::span<const uint8_t> bytes);

/// Has the system put the file's data on the disk (fdatasync): 0, or the error number.
int SyncFileData(int fd);

}  // namespace talmera
