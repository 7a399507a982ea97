// `make install PREFIX=...` as cmake --install of this build: the program and its command
// processor land side by side in bin/ (the program finds talmera-cmd next to itself), the
// manual page in share/man/man1.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace talmera {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

TEST(InstallTest, PutsBothProgramsSideBySideAndTheManualPage) {
  TempDir prefix;
  ASSERT_FALSE(prefix.Path().empty());
  const std::string command = std::string("cmake --install '") + TALMERA_BIN_DIR + "' --prefix '" +
                              prefix.Path() + "' >'" + (prefix / "install.log") + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "cmake --install failed; see " << command;

  EXPECT_TRUE(IsExecutableFile(prefix / "bin/talmera"));
  EXPECT_TRUE(IsExecutableFile(prefix / "bin/talmera-cmd"));
  EXPECT_TRUE(IsFile(prefix / "share/man/man1/talmera.1"));
}

}  // namespace
}  // namespace talmera
