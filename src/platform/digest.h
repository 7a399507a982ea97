// The digest that tells two states of a user file apart: 128-bit XXH3, fed in pieces as the
// pass reads and writes, shown as 32 hexadecimal digits in the canonical (big-endian) order
// that `xxh128sum` prints too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace talmera {

/// A 128-bit digest, its bytes in canonical order.
struct Digest128 {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Digest128&) const = default;
};

/// 32 lower-case hexadecimal digits.
std::string DigestHex(const Digest128& digest);
/// The digest that 32 hexadecimal digits (either case) spell; nothing for any other text.
std::optional<Digest128> DigestFromHex(std::string_view text);

/// A digest computed over bytes handed to it in any number of pieces: the pieces' order
/// counts, their sizes do not.
class StreamDigest {
 public:
  StreamDigest();
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;
  StreamDigest(StreamDigest&&) noexcept;
  StreamDigest& operator=(StreamDigest&&) noexcept;

  void Add(std::span<const uint8_t> bytes);
  void Add(std::span<const char> bytes);
  /// The digest of everything added so far; more may be added afterwards.
  Digest128 Value() const;
  /// How many bytes were added.
  uint64_t Size() const { return size_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  uint64_t size_ = 0;
};

/// The size and digest of a whole file.
struct FileDigest {
  uint64_t size = 0;
  Digest128 digest;
};

/// Reads the open file `fd` from offset 0 to its end by explicit offset (its position is not
/// moved): its size and digest, or the error number of a failed read.
std::variant<FileDigest, int> DigestOfOpenFile(int fd);

/// The same for the file that `hostPath` names now (links followed), opened for reading alone
/// without waiting on it; ErrorNotRegularFile (record_file.h) for what is not a regular file.
std::variant<FileDigest, int> DigestOfFileAt(const std::string& hostPath);

}  // namespace talmera
