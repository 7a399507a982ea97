// The manual pages as they are installed: mandoc finds nothing to remark on in them, and
// talmera(1) names exactly the options that the program's help texts name.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "cli/options.h"
#include "cli_run.h"
#include "shell_output.h"

namespace talmera {
namespace {

const std::string PagesDir = std::string(TALMERA_BIN_DIR) + "/packaged";

/// The words of `text` that `pattern` matches (its first group).
std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

TEST(ManualPageTest, MandocFindsNothingToRemark) {
  if (std::system("command -v mandoc >/dev/null 2>&1") != 0) GTEST_SKIP() << "mandoc is missing";
  for (const char* page : {"talmera.1", "talmera-cmd.1"}) {
    const std::string path = PagesDir + "/" + page;
    ASSERT_EQ(::access(path.c_str(), R_OK), 0) << path;
    EXPECT_EQ(Output("mandoc -T lint '" + path + "' 2>&1"), "") << page;
  }
}

TEST(ManualPageTest, TheManualAndTheHelpNameTheSameOptions) {
  std::string help = RunCli("/", {"--help"}).out;
  for (const cli::Subcommand each : cli::Subcommands()) {
    const std::string command(cli::SubcommandName(each));
    const CliResult r = RunCli("/", {command, "--help"});
    ASSERT_EQ(r.code, 0) << r.err;
    help += r.out;
  }
  std::string page = Output("cat '" + PagesDir + "/talmera.1'");
  ASSERT_FALSE(page.empty());
  // In the page's source a minus sign is written "\-".
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");

  const std::string longOption = R"((?:^|[^\w-])(--[a-z][a-z-]*))";
  const std::set<std::string> inHelp = Matches(help, longOption);
  const std::set<std::string> inPage = Matches(page, longOption);
  EXPECT_EQ(inPage, inHelp);
  EXPECT_GE(inHelp.size(), 20u);

  // Each one-letter form of the help ("-b, --bbs", "-V") is in the page too.
  for (const std::string& letter : Matches(help, R"((?:^|[^\w-])(-[a-zA-Z])\b)")) {
    EXPECT_NE(page.find(letter), std::string::npos) << letter;
  }
}

}  // namespace
}  // namespace talmera
