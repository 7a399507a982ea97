// `make deb`: the Debian package that CPack makes of this build, unpacked into a scratch root,
// holds both programs, the manual page and the copyright file, and its talmera runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli_run.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

TEST(CliPackageTest, TheDebianPackageHoldsBothProgramsAndRuns) {
  if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dpkg-deb is missing: the Debian package cannot be unpacked here";
  }
  TempDir scratch;
  const std::string log = scratch / "cpack.log";
  const std::string make = std::string("cpack -G DEB --config '") + TALMERA_BIN_DIR +
                           "/CPackConfig.cmake' -B '" + (scratch / "out") + "' >'" + log + "' 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << scratch.ReadFile("cpack.log");
  std::string deb;
  for (const auto& entry : fs::directory_iterator(scratch / "out")) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << scratch.ReadFile("cpack.log");
  const std::string unpack = "dpkg-deb -x '" + deb + "' '" + (scratch / "root") + "'";
  ASSERT_EQ(std::system(unpack.c_str()), 0);

  for (const char* file : {"usr/bin/talmera", "usr/bin/talmera-cmd", "usr/share/man/man1/talmera.1",
                           "usr/share/doc/talmera/copyright"}) {
    EXPECT_TRUE(fs::is_regular_file(scratch / ("root/" + std::string(file)))) << file;
  }
  CliOptions installed;
  installed.program = scratch / "root/usr/bin/talmera";
  const CliResult version = RunCli(scratch.Path(), {"--version"}, installed);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "talmera version 2.0.0\n");
  const CliResult help = RunCli(scratch.Path(), {"list", "--help"}, installed);
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage: talmera list", 0), 0u) << help.out;
}

}  // namespace
}  // namespace talmera
