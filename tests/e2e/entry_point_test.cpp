// What the program's arguments start: the screens only for `talmera` alone and
// `talmera --bbs DIR`; anything else is a command, the help, the version, or one line of
// usage error with exit code 64, with or without a terminal, and never a screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

// One row of the table that both table-driven tests run, so its code and first line must hold with
// captured output and on a terminal alike.
struct EntryCase {
  std::vector<std::string> args;
  int code;
  std::string firstLine;  // the first line written (standard output, else standard error)
};

// Builds the table on the first call and hands out the same one afterwards. A row added here is
// picked up by both tests without further changes.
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
      {{"--bbs", "/", "list"}, 64, "talmera: unexpected argument \"list\""},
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

// Without a newline, find gives npos and substr returns the whole text, so empty output yields an
// empty line instead of an exception.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(EntryPointTest, WithoutATerminal) {
  for (const EntryCase& c : EntryCases()) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CliResult r = RunCli("/", c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Standard error is consulted only when standard output is empty, so a successful command is
    // judged by what it printed there.
    EXPECT_EQ(FirstLine(r.out.empty() ? r.err : r.out), c.firstLine);
    if (c.code != 0) {
      // Exactly one newline means one complete line. For the argument "bad\nname" the line break
      // must come out escaped as a backslash and n; printed raw, it would make the count 2 and cut
      // the first line after "bad.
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
    const auto end = s.WaitForExit();
    // Stops the whole test, not just this case, because end is dereferenced below.
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, c.code);
    // The screens take the alternate screen first of all; a command line writes plain lines.
    EXPECT_EQ(s.Output().find("\x1b[?1049h"), std::string::npos);
    const std::string& written = s.Output();
    // The terminal turns each "\n" into "\r\n", so the cut is made at the pair; FirstLine would
    // leave a trailing "\r" and never match. Both output streams arrive here as one, so there is
    // none to choose.
    EXPECT_EQ(written.substr(0, written.find("\r\n")), c.firstLine) << s.ScreenDump();
  }
}

TEST(EntryPointTest, BbsStartsTheScreensAsIfStartedThere) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 3));
  // The long option with a separate value, joined by "=", and the short form. The first element
  // spells out its type because the loop cannot deduce one from nested braces alone.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bbs", dir.Path()},
                                               {"--bbs=" + dir.Path()},
                                               {"-b", dir.Path()}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    PtyOptions options;
    options.args = args;
    // Opened on "/" and not on the sample BBS, so the directory has to come from the argument.
    PtySession s("/", options);
    ASSERT_TRUE(s.WaitForText("Press any key to continue")) << s.ScreenDump();
    s.Send(" ");
    EXPECT_TRUE(s.WaitForText("Enter your choice")) << s.ScreenDump();
  }
}

}  // namespace
}  // namespace talmera
