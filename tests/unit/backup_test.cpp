/*
 * Checks how the user file is backed up through an external copy command: the text is built from a
 * data path, measured against a length limit, handed to a runner and judged by how the run ended.
 * No real processor is started; a fake runner records the command, carries out the file change a
 * test asked for and returns a prepared outcome. The screen tests work in a scratch directory and
 * read the result off the console. Their keys are typed in advance, because the call asks its
 * question before it returns.
 */
#include "screens/write/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup_fixture.h"
#include "engine/backup.h"
#include "screen_reader.h"
#include "screens/kit/prompts.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

DerivedPaths PathsFor(const std::string& dataPath) { return DerivedPaths(dataPath); }

/// A data path of `length` characters: C:\ and then directories of X.
std::string DataPathOfLength(std::size_t length) {
  std::string path = "C:\\";
  while (path.size() < length) path += path.size() + 1 == length ? "\\" : "X";
  return path;
}

TEST(BackupCommandTest, IsThePlainConcatenation) {
  const std::string command = BackupCommand(PathsFor("C:\\BBS\\DATA\\"));
  EXPECT_EQ(command, "copy C:\\BBS\\DATA\\users.dat C:\\BBS\\DATA\\USERS.DA! >nul");
  // The path occurs twice beside 29 fixed characters, so 12 characters of path give 2 * 12 + 29 =
  // 53.
  EXPECT_EQ(command.size(), 53u);
  EXPECT_TRUE(CommandFits(command));
}

TEST(BackupCommandTest, FortySevenCharactersFitExactlyAndFortyEightDoNot) {
  // Each path character adds two to the command, so its length steps over 124: 47 gives 2 * 47 +
  // 29 = 123 and 48 gives 125.
  const std::string fits = BackupCommand(PathsFor(DataPathOfLength(47)));
  EXPECT_EQ(fits.size(), 123u);  // "/C " + command: exactly 126
  EXPECT_TRUE(CommandFits(fits));
  const std::string tooLong = BackupCommand(PathsFor(DataPathOfLength(48)));
  EXPECT_EQ(tooLong.size(), 125u);
  EXPECT_FALSE(CommandFits(tooLong));
  EXPECT_FALSE(CommandFits(std::string(128, 'x')));
}

TEST(BackupCommandTest, DataPathsThatCouldChangeTheCommandAreRefused) {
  // Command processors may read these as separators, quotes, variables or redirection, or they are
  // control characters. Each sits in an otherwise plain path, so it alone can cause the refusal.
  for (const char c : std::string(" \"%&<>^|\t\r\n\x01\x1b\x7f")) {
    const std::string path = std::string("C:\\BBS") + c + "DATA\\";
    EXPECT_FALSE(DataPathPassable(path)) << "character " << int(static_cast<unsigned char>(c));
  }
  // A byte above 0x7F passes too. The escape \x81 ends before the T, which is no hexadecimal
  // digit, so it is a single byte.
  for (const char* path : {"C:\\BBS\\DATA\\", "DATA\\", "/srv/bbs/data/", "D:\\Q-BBS_2\\(1)\\",
                           "C:\\BBS\\D\x81TA\\"}) {
    EXPECT_TRUE(DataPathPassable(path)) << path;
  }
}

/// A stand-in for the command processor: records each command and answers as told.
class FakeRunner : public CommandRunner {
 public:
  // The view is copied into a string, since the caller's text may be gone by the time a test looks
  // at it.
  ChildOutcome Run(std::string_view command) override {
    commands.emplace_back(command);
    if (action) action();
    return outcome;
  }
  std::vector<std::string> commands;
  std::function<void()> action;
  // Success by default, so a test sets only what departs from it.
  ChildOutcome outcome{.started = true, .startError = 0, .exited = true, .exitStatus = 0};
};

class RunShellCommandTest : public ::testing::Test {
 protected:
  FakeRunner runner;
};

TEST_F(RunShellCommandTest, HandsAFittingCommandOverWhole) {
  const std::string command = BackupCommand(PathsFor(DataPathOfLength(47)));
  EXPECT_EQ(RunShellCommand(command, runner), ShellOutcome::Completed);
  ASSERT_EQ(runner.commands.size(), 1u);
  EXPECT_EQ(runner.commands[0], command);
}

TEST_F(RunShellCommandTest, StartsNothingForAnEmptyOrOverlongCommand) {
  EXPECT_EQ(RunShellCommand("", runner), ShellOutcome::NothingToRun);
  EXPECT_EQ(RunShellCommand(BackupCommand(PathsFor(DataPathOfLength(48))), runner),
            ShellOutcome::Refused);
  EXPECT_TRUE(runner.commands.empty());
}

TEST_F(RunShellCommandTest, ReportsHowTheProcessorEnded) {
  struct Case {
    ChildOutcome child;
    ShellOutcome expected;
  };
  // Status 0 counts only if the child exited: the third case carries status 0 and must still be
  // Failed.
  const Case cases[] = {
      {{.started = true, .startError = 0, .exited = true, .exitStatus = 0},
       ShellOutcome::Completed},
      {{.started = true, .startError = 0, .exited = true, .exitStatus = 1}, ShellOutcome::Failed},
      {{.started = true, .startError = 0, .exited = false, .exitStatus = 0}, ShellOutcome::Failed},
      {{.started = false, .startError = 2, .exited = false, .exitStatus = 0},
       ShellOutcome::NotStarted},
  };
  for (const Case& c : cases) {
    runner.outcome = c.child;
    EXPECT_EQ(RunShellCommand("copy a b", runner), c.expected);
  }
}

/// The copy the command asks for, made as a processor would.
void CopyLikeTheProcessor() { fs::copy_file("DATA/users.dat", "DATA/USERS.DA!"); }

/// A scratch BBS data directory DATA\ under a fresh current directory.
class BackupScreenTest : public ::testing::Test {
 protected:
  // The scratch directory has to become the current one first, because the names after it are
  // relative.
  void SetUp() override {
    scratch.emplace();
    ASSERT_FALSE(scratch->Path().empty());
    fs::create_directory("DATA");
    WriteAll("DATA/users.dat", UsersContent);
    PrepareBackupConsole(console);
  }
  void TearDown() override { scratch.reset(); }

  // The return value and `result` are separate: the tests expect true from every call, while
  // `result` says whether writing may go on, after a verified copy or after a yes.
  bool Backup(const std::string& dataPath, bool& result) {
    return RunsBackup(console, dataPath, result, runner);
  }

  void ExpectFailureScreen(std::string_view reason) {
    EXPECT_EQ(WindowRow(console, 5), std::string(22, ' ') + "The backup copy could NOT be made.");
    // Columns count from 1, so the 22 leading spaces put the first letter in column 23.
    EXPECT_EQ(WindowAttribute(console, 23, 5), 0x1C);  // light red on blue
    EXPECT_EQ(WindowRow(console, 7), "  " + std::string(reason));
    EXPECT_EQ(WindowRow(console, 9),
              std::string(18, ' ') + "Write the user file WITHOUT a backup? y/n");
    EXPECT_EQ(console.Attribute() & 0x0F, WhiteColour);
  }

  // 4,701 times u and then "end", 4,704 bytes in all. Being static, it can be read by lambdas that
  // capture nothing.
  static inline const std::string UsersContent = std::string(3 * 1567, 'u') + "end";
  std::optional<ScratchCurrentDirectory> scratch;
  // Must stay ahead of `console`, which is constructed from it; members are initialised in order
  // of declaration.
  ScriptedKeys keys;
  Console console{keys};
  FakeRunner runner;
};

TEST_F(BackupScreenTest, AVerifiedCopyLeavesOnlyTheCreatedLine) {
  runner.action = CopyLikeTheProcessor;
  // Starts as the opposite of the expected answer, so a call that leaves it untouched fails.
  bool result = false;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_TRUE(result);
  ASSERT_EQ(runner.commands.size(), 1u);
  EXPECT_EQ(runner.commands[0], "copy DATA\\users.dat DATA\\USERS.DA! >nul");
  EXPECT_EQ(WindowRow(console, 5), std::string(26, ' ') + "Backup user file created.");
  for (int row = 6; row <= 23; ++row) EXPECT_EQ(WindowRow(console, row), "") << row;
  EXPECT_EQ(WindowAttribute(console, 27, 5), 0x1F);
}

TEST_F(BackupScreenTest, TheMakingLineStandsWhileTheProcessorRuns) {
  std::string row5;
  // Row 5 is overwritten once the copy is verified, so it has to be read from inside the run.
  runner.action = [this, &row5] {
    row5 = WindowRow(console, 5);
    CopyLikeTheProcessor();
  };
  bool result = false;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_EQ(row5, std::string(17, ' ') + "Making Backup:  USERS.DAT  -->  USERS.DA!");
}

TEST_F(BackupScreenTest, EveryFailureIsReportedAndAsked) {
  struct Case {
    const char* name;
    std::function<void(FakeRunner&)> arrange;
    const char* reason;
  };
  // The outcome is judged before the files: exit status 1 fails in spite of a perfect copy, and a
  // child that did not exit gets the processor's message though no copy exists either. A link
  // reads the same as USERS.DAT but is no second copy, so it fails as well.
  const Case cases[] = {
      {"not started", [](FakeRunner& r) { r.outcome = ChildOutcome{}; },
       "The command processor could not be started."},
      {"exit status 1",
       [](FakeRunner& r) {
         r.outcome.exitStatus = 1;
         r.action = CopyLikeTheProcessor;
       },
       "The command processor reported a failure."},
      {"ended by a signal", [](FakeRunner& r) { r.outcome.exited = false; },
       "The command processor reported a failure."},
      {"no copy made", [](FakeRunner&) {}, "USERS.DA! is missing or differs from USERS.DAT."},
      {"copy short by a byte",
       [](FakeRunner& r) { r.action = [] { WriteAll("DATA/USERS.DA!", UsersContent.substr(1)); }; },
       "USERS.DA! is missing or differs from USERS.DAT."},
      {"copy differing in its last byte",
       [](FakeRunner& r) {
         r.action = [] {
           WriteAll("DATA/USERS.DA!", UsersContent.substr(0, UsersContent.size() - 1) + "x");
         };
       },
       "USERS.DA! is missing or differs from USERS.DAT."},
      {"USERS.DA! only a link to USERS.DAT",
       [](FakeRunner& r) { r.action = [] { fs::create_symlink("users.dat", "DATA/USERS.DA!"); }; },
       "USERS.DA! is missing or differs from USERS.DAT."},
  };
  for (const Case& c : cases) {
    for (const char answer : {'n', 'Y'}) {
      SCOPED_TRACE(std::string(c.name) + ", answer " + answer);
      // copy_file does not overwrite by default, so each run needs a DATA directory without
      // USERS.DA!.
      TearDown();
      SetUp();
      runner = FakeRunner{};
      c.arrange(runner);
      // The x and the Return must be passed over as no answer, and a capital Y must count as yes.
      keys.Type(std::string("x\r") + answer);
      bool result = answer == 'n';
      ASSERT_TRUE(Backup("DATA\\", result));
      EXPECT_EQ(result, answer == 'Y');
      // A key left over would answer the next run's question.
      EXPECT_EQ(keys.Remaining(), 0u);
      ExpectFailureScreen(c.reason);
      if (answer == 'Y') {
        // What the pass writes next starts on a line of its own.
        EXPECT_EQ(console.CursorColumn(), 1);
        EXPECT_EQ(console.CursorRow(), 10);
      }
    }
  }
}

TEST_F(BackupScreenTest, AUsersDaBangThatIsNotARegularFileStartsNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // These entries exist before the call, unlike the link above, which the run itself creates. Link
  // targets are relative to DATA, so ../outside is the file written beside that directory.
  const Case cases[] = {
      {"a link to a file outside", [] { fs::create_symlink("../outside", "DATA/USERS.DA!"); }},
      {"a link in lower case", [] { fs::create_symlink("../outside", "DATA/users.da!"); }},
      {"a link to USERS.DAT", [] { fs::create_symlink("users.dat", "DATA/USERS.DA!"); }},
      {"a dangling link", [] { fs::create_symlink("../nowhere", "DATA/USERS.DA!"); }},
      {"a directory", [] { fs::create_directory("DATA/USERS.DA!"); }},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("DATA/USERS.DA!", 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteAll("outside", "outside");
    c.arrange();
    const fs::path entry = fs::is_symlink("DATA/users.da!") ? "DATA/users.da!" : "DATA/USERS.DA!";
    // symlink_status describes the link and not its target, so a link replaced by a copy would
    // show as a changed type.
    const fs::file_type kind = fs::symlink_status(entry).type();
    runner = FakeRunner{};
    keys.Type("n");
    bool result = true;
    ASSERT_TRUE(Backup("DATA\\", result));
    EXPECT_FALSE(result);
    EXPECT_TRUE(runner.commands.empty());
    ExpectFailureScreen("USERS.DA! is a link or not a regular file; it was left as it is.");
    EXPECT_EQ(fs::symlink_status(entry).type(), kind);
    // Writing through a link would have altered this file, or created "nowhere" in the dangling
    // case.
    EXPECT_EQ(ReadAll("outside"), "outside");
    EXPECT_FALSE(fs::exists("nowhere"));
  }
}

TEST_F(BackupScreenTest, AnAbsentOrRegularUsersDaBangIsHandedOver) {
  EXPECT_TRUE(BackupTargetReplaceable("DATA\\USERS.DA!"));
  WriteAll("DATA/users.da!", "an older backup");
  EXPECT_TRUE(BackupTargetReplaceable("DATA\\USERS.DA!"));
  EXPECT_TRUE(BackupTargetReplaceable("NOWHERE\\USERS.DA!"));  // the copy itself will fail
}

// The making line is 17 spaces and 41 characters, which puts the cursor in column 59. Of the
// message's 29 characters 20 fit up to column 78, and the last 9 go to row 6.
TEST_F(BackupScreenTest, AStartFailureWrapsOntoRowSixAndRowFiveIsCleared) {
  runner.outcome = ChildOutcome{};
  keys.Type("n");
  bool result = true;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_FALSE(result);
  // "Could not execute COMMAND.COM" started at column 59, behind the making line.
  EXPECT_EQ(WindowRow(console, 6), "MMAND.COM");
  ExpectFailureScreen("The command processor could not be started.");
}

TEST_F(BackupScreenTest, AnUnpassableDataPathStartsNothing) {
  // Each directory exists and holds a users.dat, so its name alone can be the reason.
  for (const char* dir : {"A&B", "A B", "A%B%"}) {
    SCOPED_TRACE(dir);
    fs::create_directory(dir);
    fs::copy_file("DATA/users.dat", fs::path(dir) / "users.dat");
    runner = FakeRunner{};
    keys.Type("n");
    bool result = true;
    ASSERT_TRUE(Backup(std::string(dir) + "\\", result));
    EXPECT_FALSE(result);
    EXPECT_TRUE(runner.commands.empty());
    ExpectFailureScreen("The data path cannot be passed to a command line.");
  }
}

TEST_F(BackupScreenTest, AnOverlongDataPathStartsNothing) {
  // The characters of this path are acceptable, but its command of 125 is too long, and both
  // refusals share one message. The y makes `result` true although no command ran.
  keys.Type("y");
  bool result = false;
  ASSERT_TRUE(Backup(DataPathOfLength(48), result));
  EXPECT_TRUE(result);
  EXPECT_TRUE(runner.commands.empty());
  ExpectFailureScreen("The data path cannot be passed to a command line.");
}

}  // namespace
}  // namespace talmera
