// The bundled command processor talmera-cmd on its own, the backup made through it, and the
// backup in a real write of the program.
#include "screens/write/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup_fixture.h"
#include "cli_run.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "screen_reader.h"
#include "screens/kit/prompts.h"
#include "shell_output.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;

// TALMERA_BIN_DIR has to be a string literal that the build defines. RecordingStandIn further down
// is put together from this string while globals are initialised, and within one translation unit
// that follows the order of definition, so this constant has to stay above it.
const std::string CommandProcessor = std::string(TALMERA_BIN_DIR) + "/talmera-cmd";
// Compared with the whole output, so the eight leading blanks and the single line feed count as
// much as the words.
constexpr const char* CopiedLine = "        1 file(s) copied.\n";

/// How a run of a tool went.
struct ToolRun {
  // FinishCmd fills this in only for a normal exit, so death by a signal leaves -1 as well. A
  // value of 127 means that execv failed in the child.
  int status = -1;  // exit status; -1 when it did not end by itself in time
  std::string out;
  std::string err;
};

/// A scratch directory that is the current directory of the test and of the tools it runs.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratchDir.emplace();
    ASSERT_FALSE(scratchDir->Path().empty());
    scratch = scratchDir->Path();
  }
  void TearDown() override { scratchDir.reset(); }

  /// Runs talmera-cmd with these arguments in the scratch directory, at most 10 s; with a
  /// file size limit when `maxFileBytes` is given (a full disk that root cannot ignore).
  ToolRun RunCmd(const std::vector<std::string>& arguments,
                 std::optional<rlim_t> maxFileBytes = std::nullopt) {
    // Both halves use the same two output files in the scratch directory, so one run has to be
    // finished before the next is started.
    return FinishCmd(StartCmd(arguments, maxFileBytes));
  }

  /// Starts talmera-cmd as RunCmd does and returns its pid.
  pid_t StartCmd(const std::vector<std::string>& arguments,
                 std::optional<rlim_t> maxFileBytes = std::nullopt) {
    const pid_t child = ::fork();
    // The child must not return into the test runner: it either becomes talmera-cmd or leaves
    // through _exit, which, unlike exit, neither flushes the stdio buffers copied from the parent
    // nor runs its exit handlers a second time.
    if (child == 0) {
      // Output goes to files instead of pipes, so the tool cannot block on a full pipe while
      // FinishCmd merely polls for its end.
      const int out = ::open(OutFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(ErrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      // Set in the child, so the test's own writes stay unlimited. SIGXFSZ would by default end
      // the process at the limit; ignored, and an ignored signal stays ignored across execv, it
      // lets write fail with an error that the tool has to handle. With 4096 the 7838 bytes of
      // Users do not fit, so the copy fails part way.
      if (maxFileBytes) {
        const rlimit limit{*maxFileBytes, *maxFileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
      }
      // The array borrows the characters of CommandProcessor and of `arguments`, which both
      // outlive it. The casts are needed because execv takes pointers to non-const char, though it
      // does not change the strings.
      std::vector<char*> argv{const_cast<char*>(CommandProcessor.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      // execv finds the end of the list by this null pointer; there is no count.
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return child;
  }

  /// Waits for a talmera-cmd that StartCmd started, at most 10 s; `signal` is set when it was
  /// ended by one.
  ToolRun FinishCmd(pid_t child, int* signal = nullptr) {
    ToolRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With WNOHANG, waitpid returns 0 for as long as the child still runs, so the loop can watch
    // the deadline between polls. Once the child has ended, the same call reaps it and fills
    // `status`.
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // A fatal ASSERT needs a function that returns void, so this one notes the failure and
        // returns by hand. The child has been killed and reaped by then; the caller gets status -1
        // and empty texts, and `signal` keeps the value it had.
        ADD_FAILURE() << "talmera-cmd did not end";
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    // 0 stands for a normal exit. A tool that catches a signal, tidies up and then calls exit
    // would give 0 here, which lets a test tell that apart from really dying of the signal.
    if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = ReadAll(OutFile());
    run.err = ReadAll(ErrFile());
    // Removed once read, so that a listing of the scratch directory shows just what the tool and
    // the test left there; the check for a stray file "nul" depends on it.
    fs::remove(OutFile());
    fs::remove(ErrFile());
    return run;
  }

  fs::path OutFile() const { return scratch / ".out"; }
  fs::path ErrFile() const { return scratch / ".err"; }

  /// The names in a directory of the scratch tree, sorted, joined by blanks.
  std::string Listing(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch / dir)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order. The sort is by byte value, so capitals come before
    // small letters and '!' before letters: "USERS.DA!" precedes "USERS.DAT", and both precede
    // "Users.Dat". Expected listings must be written in that order.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }

  std::optional<ScratchCurrentDirectory> scratchDir;
  fs::path scratch;
};

/// talmera-cmd on its own, on a small BBS tree: Data/Users.Dat.
class TalmeraCmdTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // A relative path, as in the tests below, so the base class must have made the scratch
    // directory the current one first.
    fs::create_directory("Data");
    WriteAll("Data/Users.Dat", Users);
  }
  // Five records of 1567 bytes and three more, 7838 in all. The tail is the DOS end-of-file
  // character and a CR LF pair, so a copy that stopped at 0x1A or translated line ends would not
  // compare equal.
  const std::string Users = std::string(5 * 1567, 'u') + "\x1a\r\n";
};

TEST_F(TalmeraCmdTest, CopiesByDosNamesInAnyCase) {
  const ToolRun run = RunCmd({"/C", "copy data\\USERS.DAT DATA\\users.da! >nul"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The existing directory is found whatever its case; the new file is named in capitals.
  EXPECT_EQ(Listing("Data"), "USERS.DA! Users.Dat");
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of several thousand
  // bytes; the other comparisons of whole user files do the same.
  EXPECT_TRUE(ReadAll("Data/USERS.DA!") == Users);
  EXPECT_EQ(Listing(""), "Data");  // no file "nul"
}

TEST_F(TalmeraCmdTest, ReportsTheCopyWhereItIsSent) {
  ToolRun run = RunCmd({"/c", "COPY Data\\Users.Dat Data\\One.Bak"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, CopiedLine);

  // No blank stands around the ">", and the file is given in small letters but looked for in
  // capitals: a redirection target is named by the same rule as the target of a copy.
  run = RunCmd({"/C", "copy Data\\Users.Dat Data\\TWO.BAK>copied.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadAll("COPIED.TXT"), CopiedLine);

  // The words of the command may also come as separate arguments; a directory as the target
  // gets the source's name.
  fs::create_directory("Saved");
  // "SAVED\\" has to find the directory Saved, and the copy is then called USERS.DAT, in capitals,
  // though its source is Users.Dat.
  run = RunCmd({"/C", "copy", "Data\\Users.Dat", "SAVED\\", ">", "NUL"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Listing("Saved"), "USERS.DAT");
  EXPECT_TRUE(ReadAll("Saved/USERS.DAT") == Users);
  EXPECT_TRUE(ReadAll("Data/ONE.BAK") == Users);
  EXPECT_TRUE(ReadAll("Data/TWO.BAK") == Users);
}

TEST_F(TalmeraCmdTest, EveryFailureIsOneLineAndStatusOne) {
  WriteAll("plain", "x");
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;  // the start of the line on standard error
  };
  // Each case must leave the directory Data as it was. That matters most for the redirections that
  // fail: the copy in front of them is valid, yet no USERS.DA! may remain. In the case of
  // users.dat the two names differ only in case and still count as one file.
  const Case cases[] = {
      {{"/C", "copy Data\\Missing.Dat Data\\USERS.DA! >nul"}, "File not found - Data\\Missing.Dat"},
      {{"/C", "copy Data Data\\USERS.DA!"}, "File not found - Data"},
      {{"/C", "dir Data"}, "Bad command or file name"},
      {{"/C", "xcopy Data\\Users.Dat Data\\USERS.DA!"}, "Bad command or file name"},
      {{"/C", "copy Data\\Users.Dat"}, "Required parameter missing"},
      {{"/C", "copy Data\\Users.Dat a b"}, "Too many parameters - b"},
      {{"/C", "copy /Q Data\\Users.Dat Data\\USERS.DA!"}, "Invalid switch - /Q"},
      {{"/C", "copy Data\\Users.Dat Data\\users.dat"}, "File cannot be copied onto itself"},
      {{"/C", "copy Data\\Users.Dat Nowhere\\USERS.DA!"}, "Cannot create Nowhere\\USERS.DA!"},
      {{"/C", "copy Data\\Users.Dat plain\\USERS.DA!"}, "Cannot create plain\\USERS.DA!"},
      {{"/C", "copy Data\\Users.Dat Data\\USERS.DA! >Nowhere\\out"}, "File creation error"},
      {{"/C", "copy Data\\Users.Dat Data\\USERS.DA! >"}, "The syntax of the command is incorrect."},
      {{}, "Usage: talmera-cmd /C COMMAND"},
      {{"copy", "Data\\Users.Dat", "Data\\USERS.DA!"}, "Usage: talmera-cmd /C COMMAND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(no arguments)" : c.arguments.back());
    const ToolRun run = RunCmd(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 can match only at the very start, so this is a prefix test: it gives 0
    // or npos. The rest of the line, such as a system reason, is left open.
    EXPECT_EQ(run.err.rfind(c.reason, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Listing("Data"), "Users.Dat");
    EXPECT_TRUE(ReadAll("Data/Users.Dat") == Users);
  }
}

TEST_F(TalmeraCmdTest, AFullDiskIsAFailureAndLeavesNoPartialCopy) {
  const ToolRun run = RunCmd({"/C", "copy Data\\Users.Dat Data\\USERS.DA! >nul"}, 4096);
  EXPECT_EQ(run.status, 1);
  // ">nul" takes away standard output alone; the failure still has to appear on standard error.
  EXPECT_EQ(run.err.rfind("Write failure on Data\\USERS.DA!", 0), 0u) << run.err;
  EXPECT_EQ(Listing("Data"), "Users.Dat");
}

TEST_F(TalmeraCmdTest, AFullDiskLeavesTheOldTargetWhole) {
  WriteAll("Data/USERS.DA!", "an older backup");
  const ToolRun run = RunCmd({"/C", "copy Data\\Users.Dat Data\\USERS.DA! >nul"}, 4096);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Listing("Data"), "USERS.DA! Users.Dat");
  // Holds only if the copy is written to a file of its own that takes the target's name once it is
  // complete; opening the old backup for writing would have emptied it before the limit was hit.
  EXPECT_EQ(ReadAll("Data/USERS.DA!"), "an older backup");
}

TEST_F(TalmeraCmdTest, WhatStandsUnderTheTargetNameIsReplacedAndNothingBeyondIt) {
  struct Case {
    const char* name;
    void (*arrange)();
  };
  // A relative symbolic link is resolved from the directory that holds it, so "../outside" inside
  // Data means the scratch file "outside". create_hard_link takes its first path from the current
  // directory, hence plain "outside" there.
  const Case cases[] = {
      {"a link to a file outside", [] { fs::create_symlink("../outside", "Data/USERS.DA!"); }},
      {"a dangling link", [] { fs::create_symlink("../nowhere", "Data/USERS.DA!"); }},
      {"a link to a directory",
       [] { fs::create_directory_symlink("../Elsewhere", "Data/USERS.DA!"); }},
      {"a hard link to a file outside", [] { fs::create_hard_link("outside", "Data/USERS.DA!"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all takes away a link itself and not what it leads to, so Elsewhere has to be emptied
    // separately before each case.
    fs::remove_all("Data/USERS.DA!");
    fs::remove_all("Elsewhere");
    fs::create_directory("Elsewhere");
    WriteAll("outside", "outside");
    c.arrange();
    const ToolRun run = RunCmd({"/C", "copy Data\\Users.Dat Data\\USERS.DA! >nul"});
    EXPECT_EQ(run.status, 0) << run.err;
    // symlink_status does not follow links, so a regular file here proves that the link itself was
    // replaced. The checks below cover the ways of going through it: writing into "outside",
    // creating "nowhere", or placing a file in Elsewhere.
    EXPECT_EQ(fs::symlink_status("Data/USERS.DA!").type(), fs::file_type::regular);
    EXPECT_TRUE(ReadAll("Data/USERS.DA!") == Users);
    EXPECT_EQ(Listing("Data"), "USERS.DA! Users.Dat");
    EXPECT_EQ(ReadAll("outside"), "outside");
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_EQ(Listing("Elsewhere"), "");
  }
}

TEST_F(TalmeraCmdTest, AnEndingSignalLeavesNoWorkFileAndTheTargetAsItWas) {
  // The source is a FIFO, so the copy is held in the middle for as long as the test likes.
  ASSERT_EQ(::mkfifo("Data/Pipe.Dat", 0600), 0);
  struct Case {
    int signo;
    const char* oldTarget;  // nullptr: there is none
  };
  const Case cases[] = {{SIGTERM, "an older backup"},
                        {SIGHUP, nullptr},
                        {SIGINT, "an older backup"},
                        {SIGQUIT, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signo));
    fs::remove("Data/USERS.DA!");
    if (c.oldTarget != nullptr) WriteAll("Data/USERS.DA!", c.oldTarget);
    const pid_t cmd = StartCmd({"/C", "copy Data\\Pipe.Dat Data\\USERS.DA! >nul"});
    // Opening a FIFO for writing blocks until someone opens it for reading, so once this returns
    // the tool has opened its source. The descriptor stays open until the tool has ended; closing
    // it earlier would mean end of file, and the copy would simply finish.
    const int pipe = ::open("Data/Pipe.Dat", O_WRONLY);
    ASSERT_GE(pipe, 0);
    ASSERT_EQ(::write(pipe, Users.data(), Users.size()), static_cast<ssize_t>(Users.size()));
    // Wait until the work file holds what was sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // True once a ".tmp" file in Data has reached all 7838 bytes. The tool then has everything
    // that was sent and waits for more, so the signal arrives with a complete work file that is
    // not yet in place.
    auto copying = [&] {
      for (const auto& entry : fs::directory_iterator("Data")) {
        if (entry.path().filename().string().ends_with(".tmp") &&
            fs::file_size(entry.path()) == Users.size()) {
          return true;
        }
      }
      return false;
    };
    while (!copying() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(copying()) << Listing("Data");
    ASSERT_EQ(::kill(cmd, c.signo), 0);
    int signal = 0;
    FinishCmd(cmd, &signal);
    ::close(pipe);
    // The tool has to die of the signal itself, after removing its work file. Exiting with a code
    // would give 0 here.
    EXPECT_EQ(signal, c.signo);
    EXPECT_EQ(Listing("Data"),
              c.oldTarget != nullptr ? "Pipe.Dat USERS.DA! Users.Dat" : "Pipe.Dat Users.Dat");
    if (c.oldTarget != nullptr) {
      EXPECT_EQ(ReadAll("Data/USERS.DA!"), c.oldTarget);
    }
  }
}

TEST_F(TalmeraCmdTest, TheCopyHasTheModeOfItsSourceWhateverTheUmask) {
  struct Case {
    fs::perms source;
    mode_t umask;
  };
  using P = fs::perms;
  // The umask has to play no part in the result. In the third case the source is 0677: a file
  // created with that mode under umask 027 would end as 0650. In the fourth, 0660 under 077 would
  // end as 0600.
  const Case cases[] = {
      {P::owner_read | P::owner_write | P::group_read, 022},
      {P::owner_read | P::owner_write, 022},
      {P::owner_read | P::owner_write | P::group_all | P::others_all, 027},
      {P::owner_read | P::owner_write | P::group_read | P::group_write, 077},
  };
  // Only root can give a file away, so just a root run shows that the copy takes over a foreign
  // owner and group. For other users the owner is expected to be the one running the test.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("Data/Users.Dat", 65534, 65534), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    // An older backup open to everyone is not a reason for the new one to be.
    WriteAll("Data/USERS.DA!", "an older backup");
    fs::permissions("Data/USERS.DA!", P::all);
    fs::permissions("Data/Users.Dat", c.source);
    // The tool inherits the umask through fork. It is put back straight after the run so that
    // files the test makes in the next round do not depend on it.
    const mode_t saved = ::umask(c.umask);
    const ToolRun run = RunCmd({"/C", "copy Data\\Users.Dat Data\\USERS.DA! >nul"});
    ::umask(saved);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::status("Data/USERS.DA!").permissions(), c.source);
    struct stat copy {};
    ASSERT_EQ(::stat("Data/USERS.DA!", &copy), 0);
    EXPECT_EQ(copy.st_uid, root ? 65534u : ::geteuid());
    if (root) {
      EXPECT_EQ(copy.st_gid, 65534u);
    }
  }
}

TEST_F(TalmeraCmdTest, AnEmptyCommandDoesNothing) {
  // Blanks alone are an empty command and succeed, whereas no arguments at all is a usage failure
  // with status 1, as the table of failures has it.
  const ToolRun run = RunCmd({"/C", "  "});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
}

/// The backup screen with the bundled processor as COMSPEC names it.
class BundledBackupTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ::setenv("COMSPEC", CommandProcessor.c_str(), 1);
    PrepareBackupConsole(console);
  }
  // The screen runs inside the test process, so COMSPEC is set in its own environment and has to
  // be taken out again, or later tests in the same process would see it.
  void TearDown() override {
    ::unsetenv("COMSPEC");
    ScratchTest::TearDown();
  }
  bool Backup(const std::string& dataPath, bool& result) {
    return RunsBackup(console, dataPath, result);
  }
  // Members are initialised in the order of declaration, so the keys have to stand before the
  // console that is built on them.
  ScriptedKeys keys;
  Console console{keys};
};

TEST_F(BundledBackupTest, MakesTheBackupOfADriveAndMixedCaseDataPath) {
  fs::create_directories("bbs/Data");
  const std::string users = std::string(7 * 1567, 'q');
  WriteAll("bbs/Data/USERS.DAT", users);
  WriteAll("bbs/Data/USERS.DA!", "an older backup");
  ::setenv("TALMERA_DRIVE_C", scratch.c_str(), 1);
  // Starts as the opposite of what is expected, so the check below fails when the screen does not
  // set it; the next test starts from true for the same reason.
  bool result = false;
  // TALMERA_DRIVE_C makes the scratch directory drive C:, and the rest of the path is matched
  // without regard to case, so "C:\\BBS\\DATA\\" ends at bbs/Data.
  ASSERT_TRUE(Backup("C:\\BBS\\DATA\\", result));
  ::unsetenv("TALMERA_DRIVE_C");
  EXPECT_TRUE(result);
  EXPECT_EQ(WindowRow(console, 5), std::string(26, ' ') + "Backup user file created.");
  EXPECT_TRUE(ReadAll("bbs/Data/USERS.DA!") == users);
  EXPECT_EQ(Listing("bbs/Data"), "USERS.DA! USERS.DAT");
}

TEST_F(BundledBackupTest, AMissingUserFileIsNoBackup) {
  fs::create_directory("DATA");
  // Typed in advance, because the screen runs in this thread and nobody could answer its question
  // about writing without a backup once it is up.
  keys.Type("n");
  bool result = true;
  ASSERT_TRUE(Backup("DATA\\", result));
  EXPECT_FALSE(result);
  EXPECT_EQ(WindowRow(console, 7), "  The command processor reported a failure.");
  EXPECT_EQ(Listing("DATA"), "");
}

/// Records its arguments in record.txt beside itself, then copies as the bundled processor does.
const std::string RecordingStandIn = RecordArgumentsLine("\"$(dirname \"$0\")/record.txt\"") +
                                     "exec " + CommandProcessor + " \"$@\"\n";

/// The real program on a sample BBS: one change composed, then "W" with a backup asked for.
class BackupInAWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs = tree.Path();
    ASSERT_FALSE(bbs.empty());
    ::unsetenv("COMSPEC");
    ASSERT_TRUE(MakeSampleBbs(bbs.string(), 12));
    old = ReadAll(bbs / "DATA/USERS.DAT");
    // Twelve records of 1567 bytes, 18804 in all; a sample of another shape would make the later
    // comparisons pointless, so the test stops here.
    ASSERT_EQ(old.size(), 12u * 1567u);
    // Scripts and their records lie in the BBS directory and not in DATA, so the exact listings of
    // DATA do not include them.
    WriteShellScript(bbs / "stand-in", RecordingStandIn);
  }

  /// Hotkeys off for everyone, then W: confirmed, the sysop left alone, a backup asked for.
  void WriteWithBackup(PtySession& s) {
    // Each step waits on the one before, and && stops at the first that fails. The last leaves the
    // backup question open; the "y" below is sent without waiting for a result, since each test
    // expects another screen next.
    ASSERT_TRUE(flow::ToMenu(s, "x") && flow::ChooseSwitch(s, 'H', '2') &&
                flow::WriteToBackupQuestion(s, 'n', 'W'));
    s.Send("y");
  }

  /// After the write: the menu again, Q ends the program at once (nothing unwritten).
  void ExpectWrittenAndQuit(PtySession& s) {
    ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
    s.Send("Q");
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_EQ(end->code, 0);
    const std::string now = ReadAll(bbs / "DATA/USERS.DAT");
    EXPECT_EQ(now.size(), old.size());
    // The size alone would not show a write, since the pass keeps the length. The differing bytes
    // prove that the composed change reached the file.
    EXPECT_FALSE(now == old) << "USERS.DAT was not rewritten";
  }

  /// The failure screen, in screen coordinates: the window starts at (2, 2).
  void ExpectFailureScreen(PtySession& s, std::string_view reason) {
    // Window positions are one less than screen positions: the question at screen (20, 10) is at
    // window (19, 9). It is the lowest line checked here and is waited for first, so the rows
    // above are read afterwards.
    ASSERT_TRUE(s.WaitForTextAt(20, 10, "Write the user file WITHOUT a backup? y/n"))
        << s.ScreenDump();
    EXPECT_EQ(s.Text(24, 6, 34), "The backup copy could NOT be made.");
    EXPECT_EQ(s.Text(4, 8, static_cast<int>(reason.size())), reason);
    EXPECT_EQ(s.Cell(24, 6).fg, 12);
  }

  /// N after a failed backup: the menu again, nothing on disk changed, the change unwritten.
  void ExpectUntouchedAfterNo(PtySession& s) {
    s.Send("n");
    ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
    EXPECT_TRUE(ReadAll(bbs / "DATA/USERS.DAT") == old);
    s.Send("Q");  // the change is still unwritten: the program asks
    ASSERT_TRUE(s.WaitForText("y/n")) << s.ScreenDump();
    s.Send("y");
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_EQ(end->code, 0);
  }

  std::vector<std::string> DataFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bbs / "DATA")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// The program started with COMSPEC naming this file of the BBS directory.
  PtyOptions WithComspec(const std::string& name) const {
    PtyOptions options;
    // Given to the program alone and as a path inside the BBS directory; the test's own
    // environment stays without COMSPEC.
    options.env = {"COMSPEC=" + (bbs / name).string()};
    return options;
  }

  TempDir tree;
  fs::path bbs;
  std::string old;
};

TEST_F(BackupInAWriteTest, TheBundledProcessorMakesTheBackupWithoutComspec) {
  PtySession s(bbs.string());
  WriteWithBackup(s);
  ExpectWrittenAndQuit(s);
  EXPECT_TRUE(ReadAll(bbs / "DATA/USERS.DA!") == old);
  // A write that went through leaves USERS.JNL. There is no USERS.NEW, because that file was
  // renamed over USERS.DAT. A write declined at the question leaves USERS.DAT alone, as the
  // missing-COMSPEC test shows.
  EXPECT_EQ(DataFiles(), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
}

TEST_F(BackupInAWriteTest, ComspecGetsSlashCAndTheCopyCommand) {
  PtySession s(bbs.string(), WithComspec("stand-in"));
  WriteWithBackup(s);
  ExpectWrittenAndQuit(s);
  // The record holds the number of arguments and then each in brackets. Two arguments means that
  // the whole command, redirection included, travels as one string and the processor has to take
  // it apart. The source is named users.dat though the file is USERS.DAT, so the processor must
  // also ignore case.
  EXPECT_EQ(ReadAll(bbs / "record.txt"), "2\n[/C]\n[copy DATA\\users.dat DATA\\USERS.DA! >nul]\n");
  EXPECT_TRUE(ReadAll(bbs / "DATA/USERS.DA!") == old);
}

TEST_F(BackupInAWriteTest, AMissingComspecIsReportedAndNLeavesEverything) {
  PtySession s(bbs.string(), WithComspec("no-such-processor"));
  WriteWithBackup(s);
  ExpectFailureScreen(s, "The command processor could not be started.");
  // The start failure's message wrapped behind "Making Backup:" onto the window's row 6.
  EXPECT_EQ(s.Text(2, 7, 10), "MMAND.COM ");
  ExpectUntouchedAfterNo(s);
  EXPECT_EQ(DataFiles(), std::vector<std::string>{"USERS.DAT"});
}

TEST_F(BackupInAWriteTest, AMissingComspecAndYWritesWithoutABackup) {
  PtySession s(bbs.string(), WithComspec("no-such-processor"));
  WriteWithBackup(s);
  ExpectFailureScreen(s, "The command processor could not be started.");
  s.Send("y");
  ExpectWrittenAndQuit(s);
  EXPECT_EQ(DataFiles(), (std::vector<std::string>{"USERS.DAT", "USERS.JNL"}));
}

TEST_F(BackupInAWriteTest, CtrlCEndsTheProcessorButNotTheProgram) {
  WriteShellScript(bbs / "slow", "touch \"$(dirname \"$0\")/started\"\nexec sleep 20\n");
  PtySession s(bbs.string(), WithComspec("slow"));
  WriteWithBackup(s);
  // The script makes this file before it turns into sleep. Ctrl-C sent earlier might arrive while
  // no processor is running yet.
  ASSERT_TRUE(s.WaitUntil([&] { return fs::exists(bbs / "started"); })) << s.ScreenDump();
  s.Send(keys::CtrlC);
  ExpectFailureScreen(s, "The command processor reported a failure.");
  ExpectUntouchedAfterNo(s);
}

TEST_F(BackupInAWriteTest, AUsersDaBangThatIsNotARegularFileIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> arrange;
  };
  // Here the program itself refuses and starts no processor. Run on its own, talmera-cmd replaces
  // a link under the target name, as the test above shows, so this protection does not come from
  // the copy.
  const Case cases[] = {
      {"a link outside the data directory",
       [](const fs::path& data) { fs::create_symlink("../outside", data / "USERS.DA!"); }},
      {"a link in lower case",
       [](const fs::path& data) { fs::create_symlink("../outside", data / "users.da!"); }},
      {"a dangling link",
       [](const fs::path& data) { fs::create_symlink("../nowhere", data / "USERS.DA!"); }},
      {"a directory", [](const fs::path& data) { fs::create_directory(data / "USERS.DA!"); }},
      {"a FIFO",
       [](const fs::path& data) { ASSERT_EQ(::mkfifo((data / "USERS.DA!").c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case arranged; for a link only the link goes.
    for (const auto& entry : fs::directory_iterator(bbs / "DATA")) {
      if (entry.path().filename() != "USERS.DAT") fs::remove_all(entry.path());
    }
    WriteAll(bbs / "outside", "outside");
    c.arrange(bbs / "DATA");
    const std::vector<std::string> arranged = DataFiles();
    // DATA holds exactly two names, and the one that is not USERS.DAT is wanted. "USERS.DA!" sorts
    // before it and is the front; "users.da!" sorts after it, so then USERS.DAT is the front and
    // the back is taken.
    const fs::path backup =
        bbs / "DATA" / (arranged.front() == "USERS.DAT" ? arranged.back() : arranged.front());
    const fs::file_type kind = fs::symlink_status(backup).type();
    PtySession s(bbs.string(), WithComspec("stand-in"));
    WriteWithBackup(s);
    ExpectFailureScreen(s, "USERS.DA! is a link or not a regular file; it was left as it is.");
    ExpectUntouchedAfterNo(s);
    EXPECT_FALSE(fs::exists(bbs / "record.txt"));
    EXPECT_EQ(DataFiles(), arranged);
    EXPECT_EQ(fs::symlink_status(backup).type(), kind);
    EXPECT_EQ(ReadAll(bbs / "outside"), "outside");
    EXPECT_FALSE(fs::exists(bbs / "nowhere"));
  }
}

// A write that cannot go ahead is found before the backup: no processor is started and
// USERS.DA! is not touched.
TEST_F(BackupInAWriteTest, AWriteThatCannotGoAheadStartsNoProcessorAndLeavesTheBackup) {
  fs::create_directory(bbs / "DATA/USERS.NEW");  // the pass cannot create its work file
  const std::string goodBackup = "the sysop's good backup";
  std::ofstream(bbs / "DATA/USERS.DA!", std::ios::binary) << goodBackup;
  PtySession s(bbs.string(), WithComspec("stand-in"));
  WriteWithBackup(s);
  // This is the last line of the open failure, so the searches below, including the one for text
  // that must be absent, look at a finished screen.
  ASSERT_TRUE(s.WaitForText("Press a key.")) << s.ScreenDump();
  // The heading runs on from the title, as every open failure's does.
  EXPECT_NE(s.ScreenDump().find("Error occured while open"), std::string::npos) << s.ScreenDump();
  EXPECT_NE(s.ScreenDump().find("USERS.NEW: Is a directory"), std::string::npos) << s.ScreenDump();
  EXPECT_EQ(s.ScreenDump().find("Making Backup"), std::string::npos) << s.ScreenDump();
  EXPECT_FALSE(fs::exists(bbs / "record.txt")) << "the command processor was started";
  EXPECT_EQ(ReadAll(bbs / "DATA/USERS.DA!"), goodBackup);
  EXPECT_EQ(ReadAll(bbs / "DATA/USERS.DAT"), old);
}

/// A stand-in that notes its pid in "pid" beside itself and then sleeps, as `sleep` itself.
std::string SleepingStandIn(std::string_view traps) {
  // The pid is written to pid.tmp and then renamed, so a test that sees "pid" can read a whole
  // number from it. exec keeps the process number, so $$ is also the pid of sleep, and a signal
  // ignored by trap '' stays ignored in it.
  return std::string(traps) +
         "echo $$ > \"$(dirname \"$0\")/pid.tmp\"\nmv \"$(dirname \"$0\")/pid.tmp\" "
         "\"$(dirname \"$0\")/pid\"\nexec sleep 30\n";
}

/// True when the process of this pid is gone (reaped, not merely ended).
bool Gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

TEST_F(BackupInAWriteTest, EndingTheProgramEndsTheProcessor) {
  for (const char* traps : {"", "trap '' TERM\n"}) {
    SCOPED_TRACE(*traps == '\0' ? "ends on SIGTERM" : "ignores SIGTERM");
    // Otherwise the file from the first round would end the wait below at once and give the pid of
    // a process that is already gone.
    fs::remove(bbs / "pid");
    WriteShellScript(bbs / "sleeper", SleepingStandIn(traps));
    PtySession s(bbs.string(), WithComspec("sleeper"));
    WriteWithBackup(s);
    ASSERT_TRUE(s.WaitUntil([&] { return fs::exists(bbs / "pid"); })) << s.ScreenDump();
    const pid_t processor = std::stoi(ReadAll(bbs / "pid"));
    s.Signal(SIGTERM);
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    // The program has to end by the signal and not through an exit code, even though it first
    // deals with its child. Gone is the stricter check on that child: a zombie still answers kill
    // with signal 0, so an unreaped processor would fail it.
    EXPECT_FALSE(end->exited) << "exit code " << end->code;
    EXPECT_EQ(end->signal, SIGTERM);
    EXPECT_TRUE(Gone(processor));
    EXPECT_TRUE(ReadAll(bbs / "DATA/USERS.DAT") == old);
  }
}

TEST_F(BackupInAWriteTest, AProcessorThatIgnoresCtrlCIsEndedAfterItsGrace) {
  WriteShellScript(bbs / "sleeper", SleepingStandIn("trap '' INT\n"));
  PtySession s(bbs.string(), WithComspec("sleeper"));
  WriteWithBackup(s);
  ASSERT_TRUE(s.WaitUntil([&] { return fs::exists(bbs / "pid"); })) << s.ScreenDump();
  const pid_t processor = std::stoi(ReadAll(bbs / "pid"));
  s.Send(keys::CtrlC);
  // The program first allows the processor the time after the interrupt and then the time for
  // ending, so both are added to the usual limit. ExpectFailureScreen below then finds the
  // question already there.
  ASSERT_TRUE(s.WaitForTextAt(20, 10, "Write the user file WITHOUT a backup? y/n",
                              InterruptGraceMs + EndGraceMs + PtyDefaultTimeoutMs))
      << s.ScreenDump();
  ExpectFailureScreen(s, "The command processor reported a failure.");
  EXPECT_TRUE(Gone(processor));
  ExpectUntouchedAfterNo(s);
}

TEST_F(BackupInAWriteTest, ADataPathWithAnAmpersandNeverStartsTheProcessor) {
  // The command goes through a shell, so the single quotes keep "&" from splitting it and the
  // backslash from being taken as an escape.
  const std::string command =
      std::string(TALMERA_BIN_DIR) + "/make-sample-bbs " + bbs.string() + " --data-path 'A&B\\'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The configuration now names A&B, so the directory has to follow; otherwise the test would meet
  // a missing user file instead of the refused path.
  fs::rename(bbs / "DATA", bbs / "A&B");
  PtySession s(bbs.string(), WithComspec("stand-in"));
  WriteWithBackup(s);
  ExpectFailureScreen(s, "The data path cannot be passed to a command line.");
  // Answered by hand, since ExpectUntouchedAfterNo compares DATA/USERS.DAT, which has been moved.
  s.Send("n");
  ASSERT_TRUE(s.WaitForText("TALMERA MAIN MENU")) << s.ScreenDump();
  EXPECT_FALSE(fs::exists(bbs / "record.txt"));
  EXPECT_TRUE(ReadAll(bbs / "A&B/USERS.DAT") == old);
  EXPECT_FALSE(fs::exists(bbs / "A&B/USERS.NEW"));
  EXPECT_FALSE(fs::exists(bbs / "A&B/USERS.DA!"));
}

/// Owner, group, ACL and every extended attribute of a file of `dir`, its name left out.
std::string AccessOf(const fs::path& dir, const std::string& name) {
  const std::string in = "cd '" + dir.string() + "' && ";
  struct stat st {};
  const std::string owner = ::stat((dir / name).c_str(), &st) == 0
                                ? std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid)
                                : "missing";
  // Both tools run inside the directory on a bare name, and the header that getfacl would print
  // and the "# file:" line of getfattr are dropped, so the texts for two files are equal exactly
  // when their access is. The pattern "-" takes in attributes outside the user namespace too.
  return owner + "\n" + Output(in + "getfacl -cn '" + name + "'") +
         Output(in + "getfattr -d -m - '" + name + "' | grep -v '^# file:'");
}

TEST_F(BackupInAWriteTest, BothBackupsGetTheAccessOfTheUserFileExactly) {
  for (const char* tool : {"setfacl", "getfacl", "setfattr", "getfattr"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  }
  const fs::path data = bbs / "DATA";
  const std::string in = "cd '" + data.string() + "' && ";
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((data / "USERS.DAT").c_str(), 65534, 65534), 0);
  }
  // The group may read nothing, a named user may write: stat shows 0660 all the same. The
  // directory's default ACL would give a new file more; an older backup is open to all.
  ASSERT_EQ(std::system((in + "chmod 0640 USERS.DAT && "
                              "setfacl -m g::---,u:65533:rw-,m::rw- USERS.DAT && "
                              "setfattr -n user.origin -v node-2 USERS.DAT && "
                              "setfacl -d -m u:65532:rwx,o::rw- . && "
                              "echo older > USERS.DA! && chmod 0666 USERS.DA! && "
                              "setfattr -n user.stale -v yes USERS.DA!")
                            .c_str()),
            0);
  const std::string access = AccessOf(data, "USERS.DAT");
  // Guards the test itself: if the file system had dropped the ACL or the attribute, the
  // comparisons below would hold without proving anything.
  ASSERT_NE(access.find("group::---"), std::string::npos) << access;
  ASSERT_NE(access.find("user.origin"), std::string::npos) << access;

  struct Way {
    const char* name;
    std::function<void()> run;
  };
  const Way ways[] = {
      {"the command processor's copy, from the screens",
       [&] {
         PtySession s(bbs.string());
         WriteWithBackup(s);
         ExpectWrittenAndQuit(s);
       }},
      {"the command line's own copy",
       [&] {
         const CliResult r = RunCli(bbs.string(), {"apply", "--hotkeys", "on"});
         EXPECT_EQ(r.code, 0) << r.err;
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Removed and made anew, so each way meets a backup that took up the directory's default ACL
    // and then mode 0666. Any trace of that in the result shows up as a difference from `access`.
    fs::remove(data / "USERS.DA!");
    ASSERT_EQ(std::system((in + "echo older > USERS.DA! && chmod 0666 USERS.DA!").c_str()), 0);
    // Read in each round, because the first way has already rewritten the file: the backup must
    // equal the file as it stood just before that round's write.
    const std::string before = ReadAll(data / "USERS.DAT");
    way.run();
    EXPECT_TRUE(ReadAll(data / "USERS.DA!") == before);
    EXPECT_EQ(AccessOf(data, "USERS.DA!"), access);
    // USERS.DAT is a new file after the write, the former USERS.NEW, so it needs the same check as
    // the backup.
    EXPECT_EQ(AccessOf(data, "USERS.DAT"), access);
  }
}

}  // namespace
}  // namespace talmera
