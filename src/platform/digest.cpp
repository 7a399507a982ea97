/*
 * Wraps the xxHash library's streaming 128-bit XXH3 and converts its digests to and from
 * hexadecimal text. StreamDigest holds the library state behind a pointer and counts the bytes
 * beside it. The file functions read through one buffer into a StreamDigest and return either size
 * and digest or an error number.
 */
#include "platform/digest.h"

#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__)
// The library's own choice of the widest vector unit the processor has (SSE2, AVX2,
// AVX-512): the digest of a pass over every byte of a large user file is then a small part
// of the pass. The same digest whichever it picks.
#include <xxh_x86dispatch.h>
#endif

#include <cerrno>
#include <vector>

#include "platform/file_status.h"
#include "platform/record_file.h"

namespace talmera {

struct StreamDigest::State {
  XXH3_state_t* xxh = nullptr;
  State() : xxh(XXH3_createState()) {
    // Throwing here means a constructed State has a usable library state.
    if (xxh == nullptr) throw std::bad_alloc();
    (void)XXH3_128bits_reset(xxh);
  }
  ~State() { (void)XXH3_freeState(xxh); }
  // A copy would free the same library state twice.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

StreamDigest::StreamDigest() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is a complete type, as unique_ptr needs to delete it.
StreamDigest::~StreamDigest() = default;
// Moving leaves the source with a null state_, so it must be assigned to again before Add or Value
// is called on it.
StreamDigest::StreamDigest(StreamDigest&&) noexcept = default;
StreamDigest& StreamDigest::operator=(StreamDigest&&) noexcept = default;

void StreamDigest::Add(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  (void)XXH3_128bits_update(state_->xxh, bytes.data(), bytes.size());
  size_ += bytes.size();
}

// Forwards to the byte overload, which alone updates size_, so nothing is counted twice.
void StreamDigest::Add(std::span<const char> bytes) {
  Add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Digest128 StreamDigest::Value() const {
  XXH128_canonical_t canonical;
  // The canonical form fixes the byte order, so the digest reads the same on every machine.
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
  Digest128 digest;
  for (std::size_t i = 0; i < digest.bytes.size(); ++i) digest.bytes[i] = canonical.digest[i];
  return digest;
}

std::string DigestHex(const Digest128& digest) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.bytes.size());
  for (const uint8_t byte : digest.bytes) {
    // The high half comes first: 0x3A becomes "3a".
    text += Digits[byte >> 4];
    text += Digits[byte & 0x0F];
  }
  return text;
}

namespace {
// The -1 for anything but a hexadecimal digit lets the caller tell it from a real 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Digest128> DigestFromHex(std::string_view text) {
  Digest128 digest;
  // Checking the length first keeps the indexing below within the text.
  if (text.size() != 2 * digest.bytes.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.bytes.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "3a" gives 3 and 10, and 3 << 4 | 10 is 0x3A.
    digest.bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return digest;
}

std::variant<FileDigest, int> DigestOfOpenFile(int fd) {
  StreamDigest stream;
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    // Retries at the same offset, as no bytes were delivered.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    stream.Add(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
    offset += got;
  }
  // The size is the count of bytes actually digested, so it matches the digest even if the file
  // grew or shrank during the reading.
  return FileDigest{stream.Size(), stream.Value()};
}

std::variant<FileDigest, int> DigestOfFileAt(const std::string& hostPath) {
  const OpenedForReading file = OpenForReading(hostPath);
  if (file.openError != 0) return file.openError;
  // Reached without an open error, so a descriptor that is not open here stands for something
  // other than a regular file.
  if (!file.descriptor.IsOpen()) return ErrorNotRegularFile;
  return DigestOfOpenFile(file.descriptor.Fd());
}

}  // namespace talmera
