// `--help`: the program's names the subcommands, and each subcommand tells its own options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli_run.h"

namespace talmera {
namespace {

// Asks the command for its help texts and checks their wording and width. Every run uses "/" as
// its directory and no sample BBS is made, so help has to work without one. The first test looks
// for fragments through this function, both wanted and unwanted; the second splits each text into
// lines and measures them.
bool Says(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliHelpTest, EverySubcommandTellsItsOptions) {
  // doesNotSay guards against one subcommand's help showing options that belong to another, such
  // as --records under restore.
  struct Case {
    std::string command;
    std::vector<std::string> says;
    std::vector<std::string> doesNotSay;
  };
  const Case cases[] = {
      {"list", {"[--format table|csv|json]", "--bbs DIR", "--records FROM-TO"}, {"--ar give"}},
      {"summary", {"[--format table|json]", "--with-ar FLAGS"}, {"--ar give"}},
      {"apply",
       {"[--include-sysop] [--no-backup] [--dry-run] [--format text|json]", "[--show-records]",
        "[--wait SECONDS]", "--mailbox open|closed", "FLAGS from * A C E K L M P U V 1 2 3 4"},
       {}},
      {"restore",
       {"[COMMON] [--yes] [--force] [--wait SECONDS]", "--users FILE"},
       {"--records", "--ar give"}},
      {"apply", {"[--show-records]", "--show-records adds one line"}, {}},
      {"log",
       {"[COMMON] [--limit N] [--format table|json]", "log show ID [COMMON] [--format text|json]"},
       {"--records", "--ar give"}},
      {"diff",
       {"[FILE_A [FILE_B]] [--format table|csv|json]", "Exit code 0 when nothing differs"},
       {"--records", "--ar give"}},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli("/", {c.command, "--help"});
    EXPECT_EQ(r.code, 0) << c.command;
    EXPECT_EQ(r.out.rfind("Usage: talmera " + c.command, 0), 0u) << r.out;
    for (const std::string& part : c.says)
      EXPECT_TRUE(Says(r.out, part)) << c.command << ": " << part;
    for (const std::string& part : c.doesNotSay)
      EXPECT_FALSE(Says(r.out, part)) << c.command << ": " << part;
  }
  const CliResult program = RunCli("/", {"--help"});
  EXPECT_EQ(program.code, 0);
  // Each fragment ends in a newline, so nothing may follow it on its line. The padding counts too:
  // "list" with four spaces and "restore" with one both fill eight columns.
  for (const std::string line :
       {"Usage: talmera [--bbs DIR]\n",
        "talmera list    [COMMON] [FILTERS] [--format table|csv|json]\n",
        "talmera restore [COMMON] [--yes] [--force] [--wait SECONDS]\n",
        "talmera log     [COMMON] [--limit N] [--format table|json]\n",
        "talmera diff    [COMMON] [FILE_A [FILE_B]] [--format table|csv|json]\n"}) {
    EXPECT_TRUE(Says(program.out, line)) << program.out;
  }
  EXPECT_FALSE(Says(program.out, "as today"));
}

TEST(CliHelpTest, EveryHelpFitsEightyColumns) {
  std::vector<std::vector<std::string>> runs = {{"--help"}};
  // Taken from the program's own list, so a subcommand added there is measured without a change
  // here.
  for (const cli::Subcommand each : cli::Subcommands()) {
    const std::string command(cli::SubcommandName(each));
    runs.push_back({command, "--help"});
  }
  for (const auto& args : runs) {
    const CliResult r = RunCli("/", args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t from = 0;
    while (from < r.out.size()) {
      const std::size_t end = r.out.find('\n', from);
      const std::string line = r.out.substr(from, end - from);
      // The newline is not part of the line, so 80 characters before it still pass. size() counts
      // bytes, so a character outside ASCII counts more than once.
      EXPECT_LE(line.size(), 80u) << args.front() << ": " << line;
      from = end + 1;
    }
  }
}

}  // namespace
}  // namespace talmera
