// A whole copy of an open file, byte for byte, whichever way its bytes go: copied by the
// system within one file system, written from what was read where the system cannot copy
// between the two (another file system), or read as it comes from a pipe.
#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace talmera {
namespace {

/// More than a few of the copy's pieces, and not a whole number of them.
std::string Contents() {
  std::string bytes(700001, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

bool OnAnotherFileSystem(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev != second.st_dev;
}

TEST(FileCopyTest, TheCopyHoldsEveryByteWhicheverWayTheyGo) {
  const std::string bytes = Contents();
  TempDir target;
  ASSERT_FALSE(target.Path().empty());
  struct Way {
    const char* what;
    std::string sourceParent;  // where the source file is made; "" for a pipe
    bool anotherFileSystem = false;
  };
  const Way ways[] = {
      {"within one file system", "/tmp"},
      {"from another file system", "/dev/shm", true},
      {"from a pipe", ""},
  };
  std::vector<std::string> copies;
  bool noOtherFileSystem = false;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    if (way.anotherFileSystem && !OnAnotherFileSystem(way.sourceParent, target.Path())) {
      noOtherFileSystem = true;
      continue;
    }
    const std::string name = "COPY" + std::to_string(copies.size());
    copies.push_back(name);
    if (way.sourceParent.empty()) {
      // The whole content fits in the pipe, so no writer has to wait for the copy.
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      Descriptor reading(ends[0]);
      Descriptor writing(ends[1]);
      ASSERT_GE(::fcntl(writing.Fd(), F_SETPIPE_SZ, 1 << 20), static_cast<int>(bytes.size()));
      ASSERT_EQ(WriteFull(writing.Fd(), bytes), 0);
      writing.Reset();
      const auto failure = CopyOpenFile(reading.Fd(), target / name, {"pipe", name});
      EXPECT_FALSE(failure.has_value()) << failure->reason;
    } else {
      TempDir source(way.sourceParent);
      ASSERT_FALSE(source.Path().empty());
      source.WriteFile("USERS.DAT", bytes);
      Descriptor file(::open((source / "USERS.DAT").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(file.IsOpen());
      ASSERT_EQ(::lseek(file.Fd(), 17, SEEK_SET), 17);
      const auto failure = CopyOpenFile(file.Fd(), target / name, {"USERS.DAT", name});
      EXPECT_FALSE(failure.has_value()) << failure->reason;
      EXPECT_EQ(::lseek(file.Fd(), 0, SEEK_CUR), 17) << "the source's position moved";
    }
    EXPECT_TRUE(target.ReadFile(name) == bytes);
  }
  // Only the copies: no work file left beside them.
  EXPECT_EQ(target.List(), copies);
  if (noOtherFileSystem)
    GTEST_SKIP() << "/dev/shm is not a file system of its own: not copied from there";
}

}  // namespace
}  // namespace talmera
