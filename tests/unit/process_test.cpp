/*
 * Starts real child processes through RunCommandProcessor and checks what they are handed, how
 * their end is reported and what happens to signals and terminal hooks around them. The fixture
 * works in a scratch current directory, points COMSPEC at a shell script there and steers that
 * script through environment variables; the script's record file shows whether it ran and with
 * what. A derived fixture puts the backup screen on top of the same arrangement, with scripted
 * keys for its question. Environment, hooks and signal actions belong to the whole process, so the
 * tests put back what they change.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "backup_fixture.h"
#include "screen_reader.h"
#include "screens/kit/prompts.h"
#include "screens/write/backup.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

/// Records its argument count and arguments in $RECORD_FILE, makes the copy
/// DATA/users.dat -> DATA/USERS.DA! unless told not to, and exits with $EXIT_STATUS.
const std::string StandIn = RecordArgumentsLine("\"$RECORD_FILE\"") +
                            R"([ -e MARK ] && echo "terminal hook ran before" >> "$RECORD_FILE"
[ -n "$KILL_WITH" ] && kill -"$KILL_WITH" $$
[ -z "$NO_COPY" ] && cp DATA/users.dat 'DATA/USERS.DA!'
exit "${EXIT_STATUS:-0}"
)";

/// Sets or removes an environment variable for as long as it lives.
class ScopedEnv {
 public:
  // No value removes the variable, while an empty string sets it to empty; the COMSPEC test needs
  // both. The old value is copied before the change, since setenv may invalidate what getenv
  // returned.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores absence as well as a value. A variable set inside a test goes back to the fixture's
  // value first, and TearDown then restores the one from before the fixture.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Kept as a pointer and used again in the destructor, so the name must outlive the object, as a
  // string literal does.
  const char* name_;
  // Empty when the variable was not set at all, which differs from set to an empty string.
  std::optional<std::string> old_;
};

// The tests use relative paths such as DATA and record, which hold only while the scratch
// directory is the current one.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratchDir.emplace();
    ASSERT_FALSE(scratchDir->Path().empty());
    scratch = scratchDir->Path();
    fs::create_directory("DATA");
    WriteAll("DATA/users.dat", std::string(1567, 'u'));
    WriteShellScript("stand-in", StandIn);
    // An absolute path, so finding the processor does not depend on the current directory.
    comspec.emplace("COMSPEC", (scratch / "stand-in").string());
    record.emplace("RECORD_FILE", (scratch / "record").string());
  }
  // The variables name files in the scratch directory, so they are restored before it goes. The
  // hooks are cleared so that the next test does not run them.
  void TearDown() override {
    comspec.reset();
    record.reset();
    SetChildTerminalHooks({});
    scratchDir.reset();
  }
  std::string Recorded() const { return ReadAll(scratch / "record"); }

  // Optional, so that SetUp can create these when it is ready and TearDown can end them in its own
  // order.
  std::optional<ScratchCurrentDirectory> scratchDir;
  fs::path scratch;
  std::optional<ScopedEnv> comspec;
  std::optional<ScopedEnv> record;
};

TEST_F(ProcessTest, HandsOverExactlySlashCAndTheCommandUntouched) {
  const std::string command = "copy DATA\\users.dat DATA\\USERS.DA! >nul";
  const ChildOutcome outcome = RunCommandProcessor(command);
  EXPECT_TRUE(outcome.Succeeded());
  // No shell came in between: the blanks, backslashes and the redirection arrive as typed.
  EXPECT_EQ(Recorded(), "2\n[/C]\n[" + command + "]\n");
  // A shell would have taken >nul as a redirection and left a file of that name.
  EXPECT_FALSE(fs::exists("nul"));
}

TEST_F(ProcessTest, ReportsTheExitStatusAndAnEndBySignal) {
  {
    // The inner block ends this setting before the signal case starts, so the two do not mix.
    ScopedEnv status("EXIT_STATUS", "3");
    const ChildOutcome outcome = RunCommandProcessor("copy a b");
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_FALSE(outcome.Succeeded());
  }
  // The script signals itself before it copies or reaches its exit line, so there is no exit
  // status to check, just that it started and did not exit.
  ScopedEnv kill("KILL_WITH", "TERM");
  const ChildOutcome outcome = RunCommandProcessor("copy a b");
  EXPECT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.exited);
  EXPECT_FALSE(outcome.Succeeded());
}

// Covers no file, a directory, a script without execute permission and a path that runs through a
// plain file. Each must come back as not started with an error number, so that it cannot be
// mistaken for a command that ran and failed.
TEST_F(ProcessTest, AProcessorThatCannotRunIsNotStarted) {
  fs::create_directory("a-directory");
  // A stream creates a file without execute bits, which is all that makes this valid script
  // unusable.
  std::ofstream("not-executable") << "#!/bin/sh\nexit 0\n";
  std::ofstream("plain-file") << "x";
  for (const std::string name : {"missing", "a-directory", "not-executable", "plain-file/below"}) {
    SCOPED_TRACE(name);
    ScopedEnv processor("COMSPEC", (scratch / name).string());
    const ChildOutcome outcome = RunCommandProcessor("copy a b");
    EXPECT_FALSE(outcome.started);
    EXPECT_NE(outcome.startError, 0);
    EXPECT_FALSE(fs::exists("record"));
  }
}

TEST_F(ProcessTest, WithoutComspecTheBundledProcessorBesideTheProgramIsUsed) {
  // The link leads to the running test program, so the expected path lies beside that and not in
  // the current directory.
  const std::string own = fs::read_symlink("/proc/self/exe").parent_path().string();
  for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv processor("COMSPEC", value);
    EXPECT_EQ(CommandProcessorPath(), own + "/talmera-cmd");
  }
  // A value that is set is returned as it stands; nothing is run here.
  ScopedEnv processor("COMSPEC", "/opt/dos/COMMAND.COM");
  EXPECT_EQ(CommandProcessorPath(), "/opt/dos/COMMAND.COM");
}

TEST_F(ProcessTest, TheChildGetsDefaultSignalsAndTheProgramKeepsItsOwn) {
  // An ignored signal would stay ignored across exec; the child must find it at its default.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  struct sigaction oldUsr1 {};
  struct sigaction oldInt {};
  ::sigaction(SIGUSR1, &ignore, &oldUsr1);
  ::sigaction(SIGINT, &handler, &oldInt);

  // The script sends itself SIGUSR1, whose default action ends a process. Had the ignored state
  // been inherited, the script would have carried on and exited with 0, so exited being false
  // proves the reset.
  ScopedEnv kill("KILL_WITH", "USR1");
  const ChildOutcome outcome = RunCommandProcessor("copy a b");
  EXPECT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.exited);

  // The third argument of sigaction receives the action in force until now, so one call both
  // restores the old action and shows what the run left behind.
  struct sigaction nowUsr1 {};
  struct sigaction nowInt {};
  ::sigaction(SIGUSR1, &oldUsr1, &nowUsr1);
  ::sigaction(SIGINT, &oldInt, &nowInt);
  EXPECT_EQ(nowUsr1.sa_handler, SIG_IGN);
  EXPECT_EQ(nowInt.sa_handler, handler.sa_handler);
}

TEST_F(ProcessTest, TheTerminalHooksRunAroundTheChild) {
  // The first hook creates MARK, which the script looks for and notes in its record; the second
  // removes it. The record thus proves that the first ran before the child, and the missing file
  // that the second ran at all.
  SetChildTerminalHooks({.beforeChild = [] { std::ofstream("MARK") << "x"; },
                         .afterChild = [] { fs::remove("MARK"); }});
  EXPECT_TRUE(RunCommandProcessor("copy a b").Succeeded());
  EXPECT_NE(Recorded().find("terminal hook ran before"), std::string::npos);
  EXPECT_FALSE(fs::exists("MARK"));
}

TEST_F(ProcessTest, AChildEndedFromASignalHandlerIsGoneAndCountsAsEndedBySignal) {
  // The stand-in asks the program to end, as the terminal's end path does on SIGTERM, and then
  // waits; the handler ends it, with SIGKILL when it ignores SIGTERM, and the waiting program
  // learns that it is gone.
  struct sigaction ending {};
  ending.sa_handler = [](int) { EndRunningChild(); };
  sigemptyset(&ending.sa_mask);
  struct sigaction oldTerm {};
  ::sigaction(SIGTERM, &ending, &oldTerm);
  for (const char* ignoring : {"", "trap '' TERM\n"}) {
    SCOPED_TRACE(*ignoring == '\0' ? "ends on SIGTERM" : "ignores SIGTERM");
    // $$ is the script's own process number, and exec keeps it, so the pid file names the sleeping
    // process. An ignored SIGTERM also stays ignored across exec, which is what forces the second
    // round to use SIGKILL.
    WriteShellScript("stand-in",
                     std::string(ignoring) + "echo $$ > pid\nkill -TERM $PPID\nexec sleep 20\n");
    const ChildOutcome outcome = RunCommandProcessor("copy a b");
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.exited);
    const pid_t child = std::stoi(ReadAll("pid"));
    // Signal 0 sends nothing and just tests for the process. A child that had ended but not been
    // waited for would still be found, so ESRCH shows that it was reaped too.
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  ::sigaction(SIGTERM, &oldTerm, nullptr);
}

/// The backup through the real process layer.
class BackupProcessTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    PrepareBackupConsole(console);
  }
  bool Backup(const std::string& dataPath, bool& result) {
    return RunsBackup(console, dataPath, result);
  }
  // Declared before the console, which takes a reference to the keys when it is built.
  ScriptedKeys keys;
  Console console{keys};
};

TEST_F(BackupProcessTest, TheStandInMakesAVerifiedBackup) {
  // Starts as the opposite of the expected answer, so a result that was never stored fails the
  // test.
  bool result = false;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_TRUE(result);
  EXPECT_EQ(Recorded(), "2\n[/C]\n[copy DATA\\users.dat DATA\\USERS.DA! >nul]\n");
  EXPECT_EQ(WindowRow(console, 5), std::string(26, ' ') + "Backup user file created.");
}

TEST_F(BackupProcessTest, AMissingProcessorIsReportedTruthfully) {
  ScopedEnv processor("COMSPEC", (scratch / "no-such-processor").string());
  // The typed key decides the result after a failed copy: n gives false here, and y in the next
  // test gives true.
  keys.Type("n");
  bool result = true;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_FALSE(result);
  EXPECT_EQ(WindowRow(console, 6), "MMAND.COM");
  EXPECT_EQ(WindowRow(console, 5), std::string(22, ' ') + "The backup copy could NOT be made.");
  EXPECT_EQ(WindowRow(console, 7), "  The command processor could not be started.");
  EXPECT_FALSE(fs::exists("DATA/USERS.DA!"));
}

TEST_F(BackupProcessTest, ACopyThatFailsIsNotCalledABackup) {
  // The script still exits with 0 but leaves no copy, so the exit status alone must not count as a
  // backup; the screen has to look at the file.
  ScopedEnv noCopy("NO_COPY", "1");
  keys.Type("y");
  bool result = false;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_TRUE(result);
  EXPECT_EQ(WindowRow(console, 7), "  USERS.DA! is missing or differs from USERS.DAT.");
}

TEST_F(BackupProcessTest, ADataPathWithAnAmpersandNeverStartsTheProcessor) {
  fs::create_directory("A&B");
  // The user file is really there, so the refusal comes from the path and not from a missing file.
  fs::copy_file("DATA/users.dat", "A&B/users.dat");
  keys.Type("n");
  bool result = true;
  ASSERT_TRUE(Backup("A&B\\", result));
  EXPECT_FALSE(result);
  EXPECT_FALSE(fs::exists("record"));
  EXPECT_EQ(WindowRow(console, 7), "  The data path cannot be passed to a command line.");
}

}  // namespace
}  // namespace talmera
