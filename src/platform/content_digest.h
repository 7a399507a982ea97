// A 64-bit digest of a stream of bytes, fed in pieces of any size: the same bytes give the
// same digest however they were cut. For telling whether a file still holds what was read
// from it where its times cannot tell (whole-second times, a writer that sets them back).
// Not a cryptographic hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talmera {

class ContentDigest {
 public:
  ContentDigest();
  /// Adds the next bytes of the stream.
  void Add(std::span<const uint8_t> bytes);
  /// The digest of every byte added so far (more may be added after).
  uint64_t Value() const;
  uint64_t Length() const { return length_; }

 private:
  void Stripe(const uint8_t* bytes);

  std::array<uint64_t, 4> lanes_{};
  std::array<uint8_t, 32> pending_{};
  std::size_t pendingBytes_ = 0;
  uint64_t length_ = 0;
};

}  // namespace talmera

namespace talmera {

/// Adds every byte of the open file `fd`, read by offset from its start to its end, to
/// `digest`: 0, or the error number of a read that failed.
int DigestOpenFile(int fd, ContentDigest& digest);

/// The same for the file that `hostPath` names now (links followed), opened for reading alone
/// without waiting on it.
int DigestFileAt(const std::string& hostPath, ContentDigest& digest);

}  // namespace talmera
