// What the program's arguments start: the screens only for `talmera` alone and
// `talmera --bbs DIR`; anything else is a command (its common options before it or after
// it), the help, the version, or one line of usage error with exit code 64, with or without
// a terminal, and never a screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// One command line and its expected outcome; both table-driven tests below read the same rows, so
// each row has to hold with a terminal and without one.
struct EntryCase {
  std::vector<std::string> args;
  int code;
  std::string firstLine;  // the first line written (standard output, else standard error)
};

// Built once, on the first call, and then shared by both tests. Every row is run from "/", so
// relative paths in it would be resolved there.
const std::vector<EntryCase>& EntryCases() {
  static const std::vector<EntryCase> cases = {
      {{"lsit", "--format", "csv"},
       64,
       "talmera: unknown command \"lsit\" (did you mean \"list\"?)"},
      {{"sumary"}, 64, "talmera: unknown command \"sumary\" (did you mean \"summary\"?)"},
      {{"foo"}, 64, "talmera: unknown command \"foo\""},
      {{"-x"}, 64, "talmera: unknown option \"-x\""},
      {{"--frobnicate"}, 64, "talmera: unknown option \"--frobnicate\""},
      {{"--bbs"}, 64, "talmera: option --bbs needs a value"},
      {{"--bbs", "/", "--bbs", "/"}, 64, "talmera: --bbs given twice"},
      {{"-b", "/", "list", "--bbs", "/"}, 64, "talmera: list: --bbs given twice"},
      {{"--users", "/U.DAT"},
       64,
       "talmera: --users needs a command (talmera --users FILE list); the screens find the "
       "user file through QUENDRIX.DAT: start them in the BBS's main directory or with --bbs "
       "DIR"},
      {{"--format", "csv", "list"},
       64,
       "talmera: option \"--format\" goes after the command: talmera COMMAND --format ..."},
      {{"--version", "extra"}, 64, "talmera: unexpected argument \"extra\""},
      {{"help", "lsit"}, 64, "talmera: unknown command \"lsit\" (did you mean \"list\"?)"},
      {{"list", "--with", "A"},
       64,
       "talmera: list: option \"--with\" is ambiguous: --with-ar, --with-ac, --without-ar, "
       "--without-ac"},
      {{"bad\nname"}, 64, "talmera: unknown command \"bad\\nname\""},
      {{"help"}, 0, "Usage: talmera [--bbs DIR]"},
      {{"-h"}, 0, "Usage: talmera [--bbs DIR]"},
      {{"--help"}, 0, "Usage: talmera [--bbs DIR]"},
      {{"help", "apply"}, 0, "Usage: talmera apply   [COMMON] CHANGES [FILTERS]"},
      {{"help", "help"}, 0, "Usage: talmera [--bbs DIR]"},
      {{"help", "--help"}, 0, "Usage: talmera [--bbs DIR]"},
      {{"--help", "list"},
       0,
       "Usage: talmera list    [COMMON] [FILTERS] [--format table|csv|json]"},
      {{"--he"}, 0, "Usage: talmera [--bbs DIR]"},
      {{"--version=1"}, 64, "talmera: option --version takes no value"},
      {{"restore", "-h"}, 0, "Usage: talmera restore [COMMON] [--yes] [--force] [--wait SECONDS]"},
      {{"-V"}, 0, "talmera version 2.0.0"},
      {{"--version"}, 0, "talmera version 2.0.0"},
      {{"--bbs", "/nowhere/at/all"}, 66, "talmera: /nowhere/at/all: No such file or directory"},
  };
  return cases;
}

// Text without a newline comes back whole, because find then gives npos and substr takes
// everything: "a\nb" gives "a", "a" gives "a", and "" gives "".
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Here the two output streams are captured separately, so this test can also check which of them a
// message went to.
TEST(EntryPointTest, WithoutATerminal) {
  for (const EntryCase& c : EntryCases()) {
    // The rows have no names, so a failure is identified by its argument list.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliResult r = RunCli("/", c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Standard error is looked at only when standard output is empty. An error row that wrote to
    // both would be compared by its output line, and the check for empty output below fails as
    // well.
    EXPECT_EQ(FirstLine(r.out.empty() ? r.err : r.out), c.firstLine);
    if (c.code != 0) {
      // Exactly one newline means one complete line. For the argument "bad\nname" this holds only
      // because the message shows the newline as a backslash and an n; printed raw, it would make
      // the count 2.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(EntryPointTest, OnATerminalNoScreenIsStarted) {
  for (const EntryCase& c : EntryCases()) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    PtyOptions options;
    options.args = c.args;
    PtySession s("/", options);
    // A program that had started a screen would sit waiting for a key, so no exit status here is
    // itself a failure. The ASSERT then ends the whole test, skipping the rows after it.
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, c.code);
    // The screens take the alternate screen first of all; a command line writes plain lines.
    EXPECT_EQ(s.Output().find("\x1b[?1049h"), std::string::npos);
    const std::string& written = s.Output();
    // A terminal carries both streams mixed, so there is no choice between them as in the test
    // above. It also turns each "\n" into "\r\n", hence the cut at "\r\n", which keeps a stray
    // "\r" out of the comparison.
    EXPECT_EQ(written.substr(0, written.find("\r\n")), c.firstLine) << s.ScreenDump();
  }
}

TEST(EntryPointTest, CommonOptionsBeforeTheCommandWorkAsAfterIt) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  const std::string users = dir / "DATA/USERS.DAT";
  struct Case {
    std::vector<std::string> before, after;
  };
  // Long, short and attached spellings (-uFILE) are covered. In the last pair the file operand
  // moves too, ahead of -f, and the result must still be the same.
  const Case cases[] = {
      {{"--bbs", dir.Path(), "list"}, {"list", "--bbs", dir.Path()}},
      {{"-b", dir.Path(), "summary", "--records", "2-"},
       {"summary", "--records", "2-", "-b", dir.Path()}},
      {{"--users", users, "status"}, {"status", "--users", users}},
      {{"-u" + users, "diff", "-f", "json", users}, {"diff", users, "-f", "json", "-u", users}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before));
    const CliResult before = RunCli("/", c.before);
    const CliResult after = RunCli("/", c.after);
    // Equal output alone would also hold if both orders failed alike; exit code 0 and non-empty
    // output rule that out.
    EXPECT_EQ(before.code, 0) << before.err;
    EXPECT_EQ(before.out, after.out);
    EXPECT_EQ(before.err, after.err);
    EXPECT_FALSE(before.out.empty());
  }

  // A write names its options in the journal with the command first, as if given after it.
  const CliResult written = RunCli("/", {"--bbs", dir.Path(), "apply", "--ar", "give:Z"});
  // The journal entry read next exists only if this write succeeded, so a failure stops the test
  // here.
  ASSERT_EQ(written.code, 0) << written.err;
  const CliResult log = RunCli("/", {"-b", dir.Path(), "log", "show", "1"});
  EXPECT_NE(log.out.find("apply --bbs " + dir.Path() + " --ar give:Z"), std::string::npos)
      << log.out;

  // Given twice, in either place: refused, and nothing written.
  const auto state = clitest::DirectoryState(dir.Path());
  // The last list gives two different options, --bbs and --users, which are refused together just
  // like a repeated one. The first element spells out its type because the loop's list type is
  // deduced from it; the bare braces after it could not supply one.
  for (const std::vector<std::string>& twice :
       {std::vector<std::string>{"--bbs", dir.Path(), "apply", "--ar", "give:Y", "-b", dir.Path()},
        {"-u", users, "--users", users, "apply", "--ar", "give:Y"},
        {"--bbs", dir.Path(), "--users", users, "apply", "--ar", "give:Y"}}) {
    const CliResult r = RunCli("/", twice);
    EXPECT_EQ(r.code, 64) << ::testing::PrintToString(twice);
    EXPECT_EQ(r.out, "");
  }
  // The state was taken after the give:Z write, so that change and its journal entry belong to the
  // baseline, and only something left by the refused commands would differ.
  EXPECT_EQ(clitest::DirectoryState(dir.Path()), state);
}

// The program is started in "/", so reaching the menu shows that the directory came from the
// option, in each of its three spellings.
TEST(EntryPointTest, BbsStartsTheScreensAsIfStartedThere) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bbs", dir.Path()},
                                               {"--bbs=" + dir.Path()},
                                               {"-b", dir.Path()}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    PtyOptions options;
    options.args = args;
    PtySession s("/", options);
    ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
    s.Send(" ");
    EXPECT_TRUE(s.WaitForText("Enter your choice")) << s.ScreenDump();
  }
}

}  // namespace
}  // namespace talmera
