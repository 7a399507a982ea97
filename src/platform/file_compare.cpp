/*
 * Tells whether two files hold the same bytes, ruling out what it can from their status before
 * reading both in step, chunk by chunk.
 */
#include "platform/file_compare.h"

#include <cstring>
#include <span>
#include <vector>

#include "platform/dosname.h"
#include "platform/file_io.h"
#include "platform/file_status.h"

namespace talmera {

namespace {

constexpr std::size_t ChunkBytes = 64 * 1024;

}  // namespace

bool DosFilesIdentical(std::string_view dosNameA, std::string_view dosNameB) {
  const auto pathA = FindHostPath(dosNameA);
  const auto pathB = FindHostPath(dosNameB);
  if (!pathA || !pathB) return false;
  const OpenedForReading a = OpenForReading(*pathA);
  const OpenedForReading b = OpenForReading(*pathB);
  if (a.openError != 0 || a.statError != 0 || b.openError != 0 || b.statError != 0) return false;
  if (!a.status.regular || !b.status.regular) return false;
  // An inode number is unique only within its device, so both must match to mean one file.
  if (a.status.device == b.status.device && a.status.inode == b.status.inode) return false;
  if (a.status.size != b.status.size) return false;

  std::vector<char> bufferA(ChunkBytes);
  std::vector<char> bufferB(ChunkBytes);
  for (;;) {
    const long gotA = ReadFull(a.descriptor.Fd(), bufferA);
    const long gotB = ReadFull(b.descriptor.Fd(), bufferB);
    if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
    // The counts are equal here, so zero means both files ended together: 100,000 bytes take reads
    // of 65,536, 34,464 and 0; two empty files match at once.
    if (gotA == 0) return true;
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) {
      return false;
    }
  }
}

}  // namespace talmera
