// `--help`: the program's names the subcommands, and each subcommand tells its own options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace talmera {
namespace {

bool Says(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliHelpTest, EverySubcommandTellsItsOptions) {
  struct Case {
    std::string command;
    std::vector<std::string> says;
    std::vector<std::string> doesNotSay;
  };
  const Case cases[] = {
      {"list", {"[--format table|csv|json]", "--bbs DIR", "--records FROM-TO"}, {"--ar give"}},
      {"summary", {"[--format table|json]", "--with-ar FLAGS"}, {"--ar give"}},
      {"apply",
       {"[--include-sysop] [--no-backup] [--dry-run] [--show-records] [--wait SECONDS] [--format text|json]",
        "--mailbox open|closed", "FLAGS from * A C E K L M P U V 1 2 3 4"},
       {}},
      {"restore", {"[COMMON] [--yes] [--force] [--wait SECONDS]", "--users FILE"}, {"--records", "--ar give"}},
      {"apply", {"[--show-records]", "--show-records adds one line"}, {}},
      {"log", {"[COMMON] [--limit N] [--format table|json]", "log show ID [COMMON] [--format text|json]"},
       {"--records", "--ar give"}},
      {"diff", {"[FILE_A [FILE_B]] [--format table|csv|json]", "Exit code 0 when nothing differs"},
       {"--records", "--ar give"}},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli("/", {c.command, "--help"});
    EXPECT_EQ(r.code, 0) << c.command;
    EXPECT_EQ(r.out.rfind("Usage: talmera " + c.command, 0), 0u) << r.out;
    for (const std::string& part : c.says) EXPECT_TRUE(Says(r.out, part)) << c.command << ": " << part;
    for (const std::string& part : c.doesNotSay) EXPECT_FALSE(Says(r.out, part)) << c.command << ": " << part;
  }
  const CliResult program = RunCli("/", {"--help"});
  EXPECT_EQ(program.code, 0);
  for (const std::string line :
       {"talmera                      the full-screen editor, as today\n",
        "talmera list    [COMMON] [FILTERS] [--format table|csv|json]\n",
        "talmera restore [COMMON] [--yes] [--force] [--wait SECONDS]\n",
        "talmera log     [COMMON] [--limit N] [--format table|json]\n",
        "talmera diff    [COMMON] [FILE_A [FILE_B]] [--format table|csv|json]\n"}) {
    EXPECT_TRUE(Says(program.out, line)) << program.out;
  }
}

}  // namespace
}  // namespace talmera
