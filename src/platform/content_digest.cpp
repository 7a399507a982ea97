/*
 * Computes a 64-bit digest from a stream cut into 32-byte stripes, each feeding four 8-byte words
 * into four lanes. Add keeps an incomplete stripe in pending_ until later bytes fill it, which
 * makes the result independent of how the input was cut. Value folds the lanes, the length and the
 * leftover bytes into one number without changing the state. The file functions feed the same
 * object through a read buffer.
 */
#include "platform/content_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_io.h"

namespace talmera {

namespace {

// Odd 64-bit constants with well-mixed bits; each lane multiplies, rotates and multiplies
// again, so a change to any byte reaches every bit of its lane.
constexpr uint64_t MixA = 0x9E3779B185EBCA87ULL;
constexpr uint64_t MixB = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t MixC = 0x165667B19E3779F9ULL;

// Needs bits from 1 to 63, since a shift by the full 64 is undefined.
constexpr uint64_t RotateLeft(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// The copy allows any alignment; the number follows the host's byte order, and so does the digest.
uint64_t Load64(const uint8_t* bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

uint64_t Round(uint64_t lane, uint64_t input) {
  lane += input * MixB;
  lane = RotateLeft(lane, 31);
  return lane * MixA;
}

// Each step can be reversed (xor with a right shift, multiplication by an odd constant), so
// different inputs stay different.
uint64_t Avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= MixB;
  value ^= value >> 29;
  value *= MixC;
  value ^= value >> 32;
  return value;
}

}  // namespace

ContentDigest::ContentDigest() : lanes_{MixA + MixB, MixB, 0, 0 - MixA} {}

void ContentDigest::Stripe(const uint8_t* bytes) {
  for (std::size_t i = 0; i < lanes_.size(); ++i)
    lanes_[i] = Round(lanes_[i], Load64(bytes + 8 * i));
}

// Between calls pendingBytes_ stays below 32. With 10 bytes pending, adding 40 takes 22 to
// complete a stripe and leaves 18 pending.
void ContentDigest::Add(std::span<const uint8_t> bytes) {
  length_ += bytes.size();
  if (pendingBytes_ > 0) {
    const std::size_t take = std::min(bytes.size(), pending_.size() - pendingBytes_);
    std::memcpy(pending_.data() + pendingBytes_, bytes.data(), take);
    pendingBytes_ += take;
    bytes = bytes.subspan(take);
    if (pendingBytes_ < pending_.size()) return;
    Stripe(pending_.data());
    pendingBytes_ = 0;
  }
  while (bytes.size() >= pending_.size()) {
    Stripe(bytes.data());
    bytes = bytes.subspan(pending_.size());
  }
  std::memcpy(pending_.data(), bytes.data(), bytes.size());
  pendingBytes_ = bytes.size();
}

uint64_t ContentDigest::Value() const {
  uint64_t value = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) + RotateLeft(lanes_[2], 12) +
                   RotateLeft(lanes_[3], 18);
  for (const uint64_t lane : lanes_) value = (value ^ Round(0, lane)) * MixA + MixC;
  value += length_;
  std::size_t at = 0;
  // With 18 bytes pending, this loop takes two words and the next one the last 2 bytes.
  for (; at + 8 <= pendingBytes_; at += 8) {
    value ^= Round(0, Load64(pending_.data() + at));
    value = RotateLeft(value, 27) * MixA + MixC;
  }
  for (; at < pendingBytes_; ++at) {
    value ^= pending_[at] * MixC;
    value = RotateLeft(value, 11) * MixA;
  }
  return Avalanche(value);
}

}  // namespace talmera

namespace talmera {

int DigestOpenFile(int fd, ContentDigest& digest) {
  std::vector<uint8_t> buffer(256 * 1024);
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    // An interrupted read is repeated at the same offset, so nothing is skipped or added twice.
    if (got < 0 && errno == EINTR) continue;
    // The digest already holds the bytes read before the failure.
    if (got < 0) return errno;
    if (got == 0) return 0;
    digest.Add(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

int DigestFileAt(const std::string& hostPath, ContentDigest& digest) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  Descriptor file(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return errno;
  return DigestOpenFile(file.Fd(), digest);
}

}  // namespace talmera
