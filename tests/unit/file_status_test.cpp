// The one open of an existing file for reading: a regular file is opened and examined through
// its descriptor; anything else is examined alone and never opened.
#include "platform/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "temp_dir.h"

namespace talmera {
namespace {

TEST(OpenForReadingTest, OpensOnlyRegularFiles) {
  TempDir dir;
  dir.WriteFile("USERS.DAT", "four");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    bool opened;
    bool regular;
    int openError;
  };
  const Case cases[] = {
      {dir / "USERS.DAT", true, true, 0},      {dir / "fifo", false, false, 0},
      {dir / "folder", false, false, 0},       {"/dev/null", false, false, 0},
      {dir / "missing", false, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OpenedForReading file = OpenForReading(c.path);
    EXPECT_EQ(file.descriptor.IsOpen(), c.opened);
    EXPECT_EQ(file.status.regular, c.regular);
    EXPECT_EQ(file.openError, c.openError);
    if (c.opened) {
      EXPECT_EQ(file.status.size, 4u);
    }
  }
}

}  // namespace
}  // namespace talmera
