// The shell completions: bash's, run through bash-completion with the built talmera on the
// path, offers the commands, each command's options (those of its help and option table),
// their values and file names; zsh's is at least a script zsh reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "shell_output.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// Imitates what bash does when the user presses Tab: a generated script sets the completion
// variables for a typed line, calls the completion function and prints the replies, which are
// compared as a set with the words expected. The expected commands and options come from the
// program's own tables, so a completion script that falls behind them fails. One scratch directory
// holds the script and the small tree that the file name cases complete against. For zsh only the
// syntax is checked.
constexpr const char* BashCompletion = "/usr/share/bash-completion/bash_completion";

/// What bash's completion offers for the command line `line` (the cursor at its end), in
/// the directory `dir`, sorted.
std::set<std::string> Offered(const TempDir& scratch, const std::string& dir,
                              const std::string& line) {
  const std::string script = scratch / "complete.sh";
  // The typed line arrives as $1 and is split at blanks. For "talmera su" the words are talmera
  // and su, and the index of the current word is 1. Splitting drops a trailing blank, so for
  // "talmera " an empty word is added, which makes the index 1 again and asks for a new word. The
  // build directory comes first in PATH, ahead of an installed talmera.
  scratch.WriteFile("complete.sh", std::string("source ") + BashCompletion + "\nsource '" +
                                       TALMERA_SOURCE_DIR +
                                       "/packaging/completion/talmera.bash'\n"
                                       "PATH='" TALMERA_BIN_DIR
                                       "':$PATH\n"
                                       "COMP_LINE=$1\nCOMP_POINT=${#COMP_LINE}\n"
                                       "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                                       "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                                       "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                       "_talmera 2>/dev/null\n"
                                       "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  // The line is passed in single quotes, so it must not contain one itself. The change of
  // directory makes relative file names count from `dir`.
  const std::string out = Output("cd '" + dir + "' && bash '" + script + "' '" + line + "'");
  std::set<std::string> words;
  std::istringstream lines(out);
  for (std::string word; std::getline(lines, word);) {
    // With no replies, printf still prints one empty line; skipping it gives the empty set that a
    // case with nothing to offer expects.
    if (!word.empty()) words.insert(word);
  }
  return words;
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp returns at once and keeps the test body from running.
    if (::access(BashCompletion, R_OK) != 0) GTEST_SKIP() << "bash-completion is not installed";
    // Empty files are enough, since only their names are completed. The generated script lies
    // beside bbs and does not start with b, so "--bbs b" has a single match.
    scratch.MakeDirs("bbs/DATA");
    scratch.WriteFile("bbs/DATA/USERS.DAT", "");
    scratch.WriteFile("bbs/QUENDRIX.DAT", "");
  }
  TempDir scratch;
};

TEST_F(CompletionTest, BashOffersCommandsValuesAndFiles) {
  using Words = std::set<std::string>;
  struct Case {
    std::string line;
    Words offered;
  };
  Words commands;
  for (const cli::Subcommand command : cli::Subcommands()) {
    commands.insert(std::string(cli::SubcommandName(command)));
  }
  // The word help is offered among the commands but not after help itself, so the two sets are
  // kept apart.
  Words commandsAndHelp = commands;
  commandsAndHelp.insert("help");
  // A trailing blank asks for the next word; without it the last word is completed. After --bbs
  // only directories are expected, so "bbs/" gives bbs/DATA and leaves out QUENDRIX.DAT beside it.
  const Case cases[] = {
      {"talmera ", commandsAndHelp},
      {"talmera su", {"summary"}},
      {"talmera -", {"--bbs", "--users", "--help", "--version"}},
      // The common options before the command.
      {"talmera --bbs bbs ", commandsAndHelp},
      {"talmera -u bbs/DATA/USERS.DAT st", {"status"}},
      {"talmera --users bbs/DATA/", {"bbs/DATA/USERS.DAT"}},
      {"talmera -b bbs list --for", {"--format"}},
      {"talmera --bbs bbs apply --mailbox ", {"open", "closed"}},
      {"talmera help ", commands},
      {"talmera list --format ", {"table", "csv", "json"}},
      {"talmera summary --format ", {"table", "json"}},
      {"talmera apply -f ", {"text", "json"}},
      {"talmera apply --format=", {"text", "json"}},
      // What the parser takes: log's list is a table or JSON, log show text or JSON.
      {"talmera log -f ", {"table", "json"}},
      {"talmera log show 3 --format ", {"text", "json"}},
      {"talmera apply --ar ", {"give:", "take:", "exactly:"}},
      {"talmera apply --ac t", {"take:"}},
      {"talmera apply --mailbox ", {"open", "closed"}},
      {"talmera apply --hotkeys o", {"on", "off"}},
      {"talmera apply --hot", {"--hotkeys"}},
      {"talmera apply --with-", {"--with-ar", "--with-ac"}},
      {"talmera restore --y", {"--yes"}},
      {"talmera --bbs b", {"bbs"}},
      {"talmera list --bbs bbs/", {"bbs/DATA"}},
      {"talmera list --users bbs/DATA/", {"bbs/DATA/USERS.DAT"}},
      {"talmera list --records ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offered(scratch, scratch.Path(), c.line), c.offered) << c.line;
  }
}

TEST_F(CompletionTest, EachCommandsOptionsAreThoseOfItsTable) {
  for (const cli::Subcommand command : cli::Subcommands()) {
    const std::string name(cli::SubcommandName(command));
    std::set<std::string> expected;
    // The comparison is for equality, so an option missing from the completion fails, and so does
    // one offered to a command that does not accept it.
    for (const cli::OptionRow& optionRow : cli::AllOptions()) {
      if (cli::Accepts(optionRow, command)) expected.insert("--" + std::string(optionRow.name));
    }
    EXPECT_EQ(Offered(scratch, scratch.Path(), "talmera " + name + " --"), expected) << name;
  }
}

TEST(ZshCompletionTest, ZshReadsTheScript) {
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "zsh is not installed";
  // With -n zsh parses the script without running it. Its errors are sent to the captured output,
  // so an empty result means that it parsed.
  const std::string check =
      std::string("zsh -n '") + TALMERA_SOURCE_DIR + "/packaging/completion/_talmera' 2>&1";
  EXPECT_EQ(Output(check), "");
}

}  // namespace
}  // namespace talmera
