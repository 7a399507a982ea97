// Output that does not reach its destination is an I/O failure (74) with one line, in every
// locale, for every subcommand, the help and the version; a write that went through says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

TEST(CliOutputTest, AFullStandardOutputIsAnIoFailure) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is missing here";
  struct Case {
    std::vector<std::string> args;
    bool replaces;  // the user file is replaced before the output is lost
  };
  const Case cases[] = {
      {{"list"}, false},
      {{"list", "--format", "csv"}, false},
      {{"list", "--format", "json"}, false},
      {{"summary"}, false},
      {{"summary", "--format", "json"}, false},
      {{"apply", "--hotkeys", "on", "--dry-run"}, false},
      {{"apply", "--hotkeys", "on"}, true},
      {{"apply", "--hotkeys", "off", "--format", "json", "--no-backup"}, true},
      {{"restore", "--yes"}, true},
      {{"--help"}, false},
      {{"help", "summary"}, false},
      {{"list", "--help"}, false},
      {{"--version"}, false},
  };
  for (const std::string locale : {"C.UTF-8", "C"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(locale + ": " + ::testing::PrintToString(c.args));
      TempDir dir;
      ASSERT_TRUE(MakeSampleBbs(dir.Path(), 300));
      if (c.args.front() == "restore") {
        dir.WriteFile("DATA/USERS.DA!", dir.ReadFile("DATA/USERS.DAT"));
      }
      const std::string before = dir.ReadFile("DATA/USERS.DAT");
      CliOptions options;
      options.prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
      options.env = {"LANG=" + locale};
      const CliResult r = RunCli(dir.Path(), c.args, options);
      EXPECT_EQ(r.code, 74);
      EXPECT_EQ(r.err, std::string("talmera: ") + (c.replaces ? "USERS.DAT was replaced; " : "") +
                           "standard output: No space left on device\n");
      if (!c.replaces) {
        EXPECT_EQ(dir.ReadFile("DATA/USERS.DAT"), before);
      }
    }
  }
}

}  // namespace
}  // namespace talmera
