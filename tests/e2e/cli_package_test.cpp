// `make deb`: the Debian package that CPack makes of this build passes lintian without an
// error or a warning; unpacked into a scratch root it holds both programs (stripped and
// hardened), their compressed manual pages, the completions, the copyright file and the
// changelog, and its talmera runs and tells the project's version.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cli_run.h"
#include "shell_output.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

class CliPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("dpkg-deb") || !Have("dpkg-shlibdeps")) {
      GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps (dpkg-dev) is missing: no Debian package here";
    }
    const std::string log = scratch / "cpack.log";
    const std::string make = std::string("cpack -G DEB --config '") + TALMERA_BIN_DIR +
                             "/CPackConfig.cmake' -B '" + (scratch / "out") + "' >'" + log +
                             "' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << scratch.ReadFile("cpack.log");
    for (const auto& entry : fs::directory_iterator(scratch / "out")) {
      if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_FALSE(deb.empty()) << scratch.ReadFile("cpack.log");
  }

  TempDir scratch;
  std::string deb;
};

TEST_F(CliPackageTest, LintianFindsNoErrorAndNoWarning) {
  if (!Have("lintian")) GTEST_SKIP() << "lintian is missing";
  // The informational tags too, for the hardening ones among them.
  const std::string report = Output("lintian --info -I '" + deb + "' 2>/dev/null");
  for (const std::string& line : Lines(report)) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    EXPECT_EQ(line.find("unstripped"), std::string::npos) << line;
    // The sanitizer and Debug builds go without hardening by design.
    if (TALMERA_HARDENED) {
      EXPECT_EQ(line.find("hardening-"), std::string::npos) << line;
    }
  }
}

TEST_F(CliPackageTest, TheControlFieldsAreThoseDebianAsksFor) {
  const std::string version = std::string(TALMERA_PROJECT_VERSION) + "-1";
  EXPECT_NE(deb.find("talmera_" + version + "_"), std::string::npos) << deb;
  EXPECT_EQ(Output("dpkg-deb -f '" + deb + "' Version"), version + "\n");
  EXPECT_EQ(Output("dpkg-deb -f '" + deb + "' Maintainer"),
            "The Talmera developers <talmera@example.org>\n");
  // Found from the shared libraries linked, each with the least version it needs; those
  // linked in statically are no dependency, but libattr1 is, for the configuration it installs.
  const std::string depends = Output("dpkg-deb -f '" + deb + "' Depends");
  for (const char* library : {"libc6 (>= ", "libncursesw6 (>= ", "libxxhash0 (>= ", "libattr1"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }
  for (const char* library : {"libstdc++6 (>= ", "libacl1 (>= "}) {
    EXPECT_EQ(depends.find(library) == std::string::npos, TALMERA_STATIC_PROGRAMS != 0) << depends;
  }
  for (const std::string& line : Lines(Output("dpkg-deb -f '" + deb + "' Description"))) {
    EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST_F(CliPackageTest, HoldsBothProgramsTheirPagesAndRuns) {
  const fs::path root = scratch / "root";
  ASSERT_EQ(std::system(("dpkg-deb -x '" + deb + "' '" + root.string() + "'").c_str()), 0);
  for (const char* file :
       {"usr/bin/talmera", "usr/bin/talmera-cmd", "usr/share/man/man1/talmera.1.gz",
        "usr/share/man/man1/talmera-cmd.1.gz", "usr/share/doc/talmera/copyright",
        "usr/share/doc/talmera/changelog.Debian.gz",
        "usr/share/bash-completion/completions/talmera",
        "usr/share/zsh/vendor-completions/_talmera"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  for (const char* program : {"usr/bin/talmera", "usr/bin/talmera-cmd"}) {
    const std::string path = (root / program).string();
    // Stripped: no symbol table, no debugging information.
    const std::string sections = Output("LC_ALL=C readelf -S -W '" + path + "'");
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << program;
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << program;
    if (!TALMERA_HARDENED) continue;  // the sanitizer and Debug builds go without
    // Hardened: a position-independent program, relocations read-only and bound at start.
    EXPECT_NE(Output("LC_ALL=C readelf -h '" + path + "'").find("DYN"), std::string::npos)
        << program;
    EXPECT_NE(Output("LC_ALL=C readelf -l -W '" + path + "'").find("GNU_RELRO"), std::string::npos)
        << program;
    EXPECT_NE(Output("LC_ALL=C readelf -d -W '" + path + "'").find("BIND_NOW"), std::string::npos)
        << program;
  }
  // The manual page carries the version that --version tells.
  const std::string page =
      Output("gzip -dc '" + (root / "usr/share/man/man1/talmera.1.gz").string() + "'");
  EXPECT_NE(page.find(std::string("\"talmera ") + TALMERA_PROJECT_VERSION + "\""),
            std::string::npos);

  CliOptions installed;
  installed.program = root / "usr/bin/talmera";
  const CliResult version = RunCli(scratch.Path(), {"--version"}, installed);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("talmera version ") + TALMERA_PROJECT_VERSION + "\n");
  const CliResult help = RunCli(scratch.Path(), {"list", "--help"}, installed);
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage: talmera list", 0), 0u) << help.out;
}

}  // namespace
}  // namespace talmera
