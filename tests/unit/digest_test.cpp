/*
 * Checks the streaming 128-bit digest, its hex text form and the digest of an open file against
 * xxHash's own one-shot function. Patterned bytes go through StreamDigest or DigestOfOpenFile, and
 * the result is compared as hex with OneShotHex of the same bytes. One fixed digest, that of empty
 * input, pins the text form independently of that helper.
 */
#include "platform/digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace talmera {
namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 7 term keeps 256-byte runs from being equal: bytes 0 and 256 are 0 and 36, so swapped
  // or repeated pieces change the digest.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  return bytes;
}

/// The library's one-shot digest in its canonical order, as `xxh128sum` prints it.
std::string OneShotHex(const std::string& bytes) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  char text[33];
  // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands at
  // text[32].
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", canonical.digest[i]);
  return text;
}

TEST(DigestTest, TheEmptyInputHasTheKnownDigest) {
  EXPECT_EQ(DigestHex(StreamDigest().Value()), "99aa06d3014798d86001c324468d497f");
}

TEST(DigestTest, PiecesOfAnySizeGiveTheOneShotDigest) {
  // Sizes across the library's internal stripes and blocks (64, 1024 bytes) and a record.
  const std::string bytes = Bytes(1567 * 5 + 3);
  for (const std::size_t piece : {1ul, 7ul, 64ul, 1024ul, 1567ul, bytes.size()}) {
    StreamDigest stream;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      stream.Add(std::span<const char>(bytes.data() + at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(DigestHex(stream.Value()), OneShotHex(bytes)) << "pieces of " << piece;
    EXPECT_EQ(stream.Size(), bytes.size());
  }
}

TEST(DigestTest, ValueMayBeTakenMidwayAndAddingGoesOn) {
  const std::string bytes = Bytes(3000);
  StreamDigest stream;
  stream.Add(std::span<const char>(bytes.data(), 1000));
  // Taking the value must leave the running state unfinished, or the second Add would not reach
  // the digest of all 3000 bytes.
  EXPECT_EQ(DigestHex(stream.Value()), OneShotHex(bytes.substr(0, 1000)));
  stream.Add(std::span<const char>(bytes.data() + 1000, 2000));
  EXPECT_EQ(DigestHex(stream.Value()), OneShotHex(bytes));
}

TEST(DigestTest, HexReadsBackAndOtherTextIsRefused) {
  const Digest128 digest = StreamDigest().Value();
  EXPECT_EQ(DigestFromHex(DigestHex(digest)), digest);
  EXPECT_EQ(DigestFromHex("99AA06D3014798D86001C324468D497F"), digest);
  // Too short, 33 digits, a non-hex last digit, and a leading space that a lenient number parser
  // would skip.
  for (const char* bad : {"", "99aa", "99aa06d3014798d86001c324468d497f0",
                          "99aa06d3014798d86001c324468d497g", " 9aa06d3014798d86001c324468d497f"}) {
    EXPECT_FALSE(DigestFromHex(bad).has_value()) << bad;
  }
}

TEST(DigestTest, AnOpenFileIsDigestedWholeWithoutMovingItsPosition) {
  TempDir dir;
  const std::string bytes = Bytes((1 << 20) + 4567);  // more than one read
  dir.WriteFile("f", bytes);
  const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A start other than 0 shows both faults: digesting from the current position, and leaving the
  // position changed.
  ASSERT_EQ(::lseek(fd, 10, SEEK_SET), 10);
  const auto result = DigestOfOpenFile(fd);
  ASSERT_TRUE(std::holds_alternative<FileDigest>(result));
  EXPECT_EQ(std::get<FileDigest>(result).size, bytes.size());
  EXPECT_EQ(DigestHex(std::get<FileDigest>(result).digest), OneShotHex(bytes));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10);
  ::close(fd);
}

TEST(DigestTest, AFailedReadGivesItsErrorNumber) {
  TempDir dir;
  // Linux lets a directory be opened for reading but fails the read itself with EISDIR.
  const int fd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto result = DigestOfOpenFile(fd);
  ASSERT_TRUE(std::holds_alternative<int>(result));
  EXPECT_EQ(std::get<int>(result), EISDIR);
  ::close(fd);
}

}  // namespace
}  // namespace talmera
