// `make install PREFIX=...` as cmake --install of this build: the program and its command
// processor land side by side in bin/ (the program finds talmera-cmd next to itself), the
// manual pages compressed in share/man/man1, the completions where bash and zsh look; and
// `make uninstall` (the build's uninstall target) removes every file it installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

TEST(InstallTest, PutsEverythingInPlaceAndUninstallRemovesIt) {
  TempDir prefix;
  ASSERT_FALSE(prefix.Path().empty());
  // The install script itself, as `cmake --install` runs it, with the list of what it
  // installed kept in the scratch directory rather than the build's.
  const std::string list = prefix / "installed_files.txt";
  const std::string command = std::string("cmake -DCMAKE_INSTALL_PREFIX='") + prefix.Path() +
                              "' -DTALMERA_INSTALLED_LIST='" + list + "' -P '" + TALMERA_BIN_DIR +
                              "/cmake_install.cmake' >'" + (prefix / "install.log") + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "cmake --install failed; see " << command;

  EXPECT_TRUE(IsExecutableFile(prefix / "bin/talmera"));
  EXPECT_TRUE(IsExecutableFile(prefix / "bin/talmera-cmd"));
  EXPECT_TRUE(IsFile(prefix / "share/man/man1/talmera.1.gz"));
  EXPECT_TRUE(IsFile(prefix / "share/man/man1/talmera-cmd.1.gz"));
  EXPECT_TRUE(IsFile(prefix / "share/bash-completion/completions/talmera"));
  EXPECT_TRUE(IsFile(prefix / "share/zsh/site-functions/_talmera"));
  EXPECT_TRUE(IsFile(prefix / "share/doc/talmera/copyright"));

  // The list names what was installed; uninstall removes each of those files.
  std::ifstream manifest(list);
  std::vector<std::string> installed;
  for (std::string line; std::getline(manifest, line);) {
    if (line.rfind(prefix.Path() + "/", 0) == 0) installed.push_back(line);
  }
  ASSERT_GE(installed.size(), 7u);
  const std::string uninstall = std::string("cmake -DMANIFEST='") + list + "' -P '" +
                                TALMERA_SOURCE_DIR + "/packaging/uninstall.cmake' >'" +
                                (prefix / "uninstall.log") + "' 2>&1";
  ASSERT_EQ(std::system(uninstall.c_str()), 0) << prefix.ReadFile("uninstall.log");
  for (const std::string& file : installed) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(prefix / "share/doc/talmera"));
  EXPECT_FALSE(std::filesystem::exists(list));
}

}  // namespace
}  // namespace talmera
