// Every way out of a write leaves nothing of ours behind: an ending signal at the backup and at
// the pass, on the command line and on the screens, cleans up and ends the program by that
// signal; a kill that no handler sees, at any moment of an apply with a backup or of the
// command processor's copy, leaves the user file and its backup whole, and the next run that
// writes there removes what the dead one left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "fault_session.h"
#include "menu_flow.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string SignalName(int signo) {
  if (signo >= SIGRTMIN) return "RT" + std::to_string(signo - SIGRTMIN);
  return sigabbrev_np(signo);
}

/// The name of a backup's temporary copy in `dir`, "" when there is none.
std::string TemporaryCopyIn(const std::string& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("USERS.DA!.", 0) == 0 && name.size() > 14 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      return name;
    }
  }
  return "";
}

/// The pid in a temporary copy's name "USERS.DA!.<pid>.tmp".
pid_t PidOfCopy(const std::string& name) { return std::stoi(name.substr(10)); }

/// `talmera` on the command line with standard output a pipe that nobody reads (what it
/// writes fits in the pipe) and standard error a file; ended by SIGKILL if still running
/// at the end.
class PipedRun {
 public:
  PipedRun(const std::string& dir, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int err = ::open((capture_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(fds[1], 1);
      ::dup2(err, 2);
      ::close(fds[0]);
      std::vector<std::string> words = {TALMERA_BIN};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    readEnd_ = fds[0];
  }
  ~PipedRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (readEnd_ >= 0) ::close(readEnd_);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  pid_t Pid() const { return pid_; }
  bool Ended() {
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  /// waitpid's status.
  int Wait() {
    if (!ended_ && ::waitpid(pid_, &status_, 0) == pid_) ended_ = true;
    return status_;
  }
  std::string Err() const { return capture_.ReadFile("err"); }

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  int readEnd_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

/// Polls `reached` while `running` holds (at most a minute); true when it was reached.
bool WaitFor(const std::function<bool()>& running, const std::function<bool()>& reached) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (running() && !reached() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return running() && reached();
}

/// WaitFor, then the process `pid` stopped; true when it was stopped with `reached` still true.
bool StopWhen(pid_t pid, const std::function<bool()>& running,
              const std::function<bool()>& reached) {
  if (pid <= 0) return false;
  WaitFor(running, reached);
  ::kill(pid, SIGSTOP);
  return running() && reached();
}

/// A sample BBS with a large user file, its old content and what `apply --hotkeys on`
/// makes of it.
struct BigBbs {
  explicit BigBbs(int users) {
    EXPECT_TRUE(MakeSampleBbs(dir.Path(), users));
    data = dir / "DATA";
    old = fault::ReadWhole(data + "/USERS.DAT");
    TempDir scratch;
    scratch.WriteFile("X.DAT", old);
    RunCli(scratch.Path(), {"apply", "--users", "X.DAT", "--hotkeys", "on", "--no-backup"});
    rewritten = fault::ReadWhole(scratch / "X.DAT");
    EXPECT_FALSE(rewritten == old);
  }
  /// USERS.DAT as it was, and nothing else in DATA.
  void Reset() const {
    for (const std::string& name : dir.List("DATA")) fs::remove(data + "/" + name);
    dir.WriteFile("DATA/USERS.DAT", old);
  }
  /// "old", "new" or what else USERS.DAT is.
  std::string UsersState() const {
    const std::string now = fault::ReadWhole(data + "/USERS.DAT");
    if (now == old) return "old";
    if (now == rewritten) return "new";
    return "neither old nor new: " + std::to_string(now.size()) + " bytes";
  }
  /// USERS.DA! is absent or a whole copy of the old file.
  bool BackupWhole() const {
    return !dir.Exists("DATA/USERS.DA!") || fault::ReadWhole(data + "/USERS.DA!") == old;
  }
  /// Only the user file and its backup are left.
  bool NothingOfOursLeft() const {
    for (const std::string& name : dir.List("DATA")) {
      if (name != "USERS.DAT" && name != "USERS.DA!" && name != "USERS.JNL") return false;
    }
    return true;
  }

  TempDir dir;
  std::string data;
  std::string old;
  std::string rewritten;
};

enum class Stage { Backup, Pass };

TEST(WaysOutTest, AnEndingSignalOnTheCommandLineCleansUpAndEndsByThatSignal) {
  BigBbs bbs(50000);
  const std::string work = bbs.data + "/USERS.NEW";
  const std::vector<int> signals = {SIGTERM, SIGHUP,  SIGINT,       SIGQUIT,
                                    SIGUSR1, SIGALRM, SIGRTMIN + 2, SIGPIPE};
  for (const Stage stage : {Stage::Backup, Stage::Pass}) {
    for (const int signo : signals) {
      SCOPED_TRACE(SignalName(signo) +
                   (stage == Stage::Backup ? " at the backup" : " at the pass"));
      bool held = false;
      for (int attempt = 0; attempt < 3 && !held; ++attempt) {
        bbs.Reset();
        PipedRun run(bbs.dir.Path(), {"apply", "--hotkeys", "on"});
        ASSERT_GT(run.Pid(), 0);
        const auto reached = [&] {
          if (stage == Stage::Backup) return !TemporaryCopyIn(bbs.data).empty();
          return throttle::SizeOf(work) > 0;
        };
        held = StopWhen(
            run.Pid(), [&] { return !run.Ended(); }, reached);
        ::kill(run.Pid(), signo);
        ::kill(run.Pid(), SIGCONT);
        const int status = run.Wait();
        if (!held) continue;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo)
            << "status " << status << ": " << run.Err();
        const std::string state = bbs.UsersState();
        EXPECT_TRUE(state == "old" || (stage == Stage::Pass && state == "new")) << state;
        EXPECT_TRUE(fault::JournalAgrees(bbs.dir.Path(), state));
        EXPECT_TRUE(bbs.BackupWhole());
        EXPECT_TRUE(bbs.NothingOfOursLeft()) << ::testing::PrintToString(bbs.dir.List("DATA"));
      }
      EXPECT_TRUE(held) << "the run ended before it could be held";
    }
  }
}

TEST(WaysOutTest, AnEndingSignalDuringTheScreensBackupEndsTheProcessorAndLeavesNothing) {
  BigBbs bbs(50000);
  // SIGINT and SIGQUIT are the processor's while it runs (the break and quit keys reach it from
  // the terminal); every other ending signal ends the program.
  for (const int signo : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPROF, SIGRTMIN + 2}) {
    SCOPED_TRACE(SignalName(signo));
    bbs.Reset();
    PtySession s(bbs.dir.Path());
    ASSERT_TRUE(fault::ToMenu(s) && flow::ChooseSwitch(s, 'c', '1') &&
                flow::WriteToBackupQuestion(s, 'n'))
        << s.ScreenDump();
    s.Send("y");
    // The processor is held in the middle of its copy; the program gets the signal.
    std::string copy;
    const bool copying = WaitFor([&] { return s.Running(); },
                                 [&] {
                                   copy = TemporaryCopyIn(bbs.data);
                                   return !copy.empty();
                                 });
    ASSERT_TRUE(copying) << s.ScreenDump();
    const pid_t processor = PidOfCopy(copy);
    ASSERT_GT(processor, 1);
    ::kill(processor, SIGSTOP);
    s.Signal(signo);
    const auto end = s.WaitForExit();
    ASSERT_TRUE(end.has_value()) << s.ScreenDump();
    EXPECT_FALSE(end->exited) << "exit code " << end->code;
    EXPECT_EQ(end->signal, signo);
    EXPECT_TRUE(fault::NormalModes(s.Modes()));
    EXPECT_EQ(::kill(processor, 0), -1) << "the processor is still there";
    EXPECT_EQ(bbs.UsersState(), "old");
    EXPECT_EQ(bbs.dir.List("DATA"), std::vector<std::string>{"USERS.DAT"});
  }
}

/// How long a whole run of `args` takes, in microseconds.
long RunTimeUs(const std::string& dir, const std::vector<std::string>& args) {
  const auto start = Clock::now();
  RunCli(dir, args);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

/// Kills `pid` with SIGKILL after `delayUs`, then reaps it.
void KillAfter(pid_t pid, long delayUs) {
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A kill at each of many moments, from the start to past the end, of an apply that makes its
// backup: the files are always whole, and the next write leaves nothing of the dead run's.
TEST(WaysOutTest, KilledAtAnyMomentOfAnApplyNothingIsLeftAfterTheNextRun) {
  BigBbs bbs(20000);
  const std::vector<std::string> apply = {"apply", "--hotkeys", "on"};
  const long wholeUs = RunTimeUs(bbs.dir.Path(), apply);
  constexpr int Moments = 30;
  int leftBehind = 0;  // kills that left a file of ours, for the next run to remove
  for (int moment = 0; moment <= Moments; ++moment) {
    SCOPED_TRACE("killed at " + std::to_string(moment) + "/" + std::to_string(Moments));
    bbs.Reset();
    {
      CliRun run(bbs.dir.Path(), apply);
      KillAfter(run.Pid(), wholeUs * moment / Moments);
      run.Ended();
    }
    const std::string state = bbs.UsersState();
    EXPECT_TRUE(state == "old" || state == "new") << state;
    EXPECT_TRUE(bbs.BackupWhole());
    // The journal says what happened, with or without the entry's done line.
    const CliResult log = RunCli(bbs.dir.Path(), {"log", "--format", "json"});
    ASSERT_EQ(log.code, 0) << log.err;
    const auto entries = nlohmann::json::parse(log.out);
    if (entries.empty()) {
      EXPECT_EQ(state, "old") << "a write with no entry in the journal";
    } else {
      EXPECT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0]["state"], state == "new" ? "done" : "not written") << log.out;
    }
    if (!bbs.NothingOfOursLeft()) ++leftBehind;
    const CliResult next = RunCli(bbs.dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(bbs.UsersState(), "new");
    EXPECT_TRUE(bbs.NothingOfOursLeft()) << ::testing::PrintToString(bbs.dir.List("DATA"));
  }
  EXPECT_GT(leftBehind, 0) << "no kill fell inside the write";
}

// A kill at each of many moments of a restore: the two files are always the old pair or the
// exchanged one, each whole, the journal judges the restore as the files show it, and the
// next restore exchanges them again.
TEST(WaysOutTest, KilledAtAnyMomentOfARestoreEitherPairIsWhole) {
  BigBbs bbs(20000);
  const auto oldPair = [&] {
    bbs.Reset();
    bbs.dir.WriteFile("DATA/USERS.DA!", bbs.rewritten);
  };
  const std::vector<std::string> restore = {"restore", "--yes"};
  oldPair();
  const long wholeUs = RunTimeUs(bbs.dir.Path(), restore);
  constexpr int Moments = 20;
  int exchanges = 0;
  for (int moment = 0; moment <= Moments; ++moment) {
    SCOPED_TRACE("killed at " + std::to_string(moment) + "/" + std::to_string(Moments));
    oldPair();
    {
      CliRun run(bbs.dir.Path(), restore);
      KillAfter(run.Pid(), wholeUs * moment / Moments);
      run.Ended();
    }
    const std::string users = fault::ReadWhole(bbs.data + "/USERS.DAT");
    const std::string backup = fault::ReadWhole(bbs.data + "/USERS.DA!");
    const bool asBefore = users == bbs.old && backup == bbs.rewritten;
    const bool exchanged = users == bbs.rewritten && backup == bbs.old;
    ASSERT_TRUE(asBefore || exchanged) << "a file is neither of the pair";
    exchanges += exchanged ? 1 : 0;
    const CliResult log = RunCli(bbs.dir.Path(), {"log", "--format", "json"});
    ASSERT_EQ(log.code, 0) << log.err;
    const auto entries = nlohmann::json::parse(log.out);
    if (entries.empty()) {
      EXPECT_TRUE(asBefore) << "an exchange with no entry in the journal";
    } else {
      EXPECT_EQ(entries[0]["state"], exchanged ? "done" : "not written") << log.out;
    }
    const CliResult next = RunCli(bbs.dir.Path(), restore);
    ASSERT_EQ(next.code, 0) << next.err;
    EXPECT_TRUE(fault::ReadWhole(bbs.data + "/USERS.DAT") == backup);
    EXPECT_TRUE(fault::ReadWhole(bbs.data + "/USERS.DA!") == users);
    EXPECT_TRUE(bbs.NothingOfOursLeft()) << ::testing::PrintToString(bbs.dir.List("DATA"));
  }
  EXPECT_LT(exchanges, Moments + 1) << "no kill fell before the exchange";
}

// The same for the command processor's copy, the screens' backup.
TEST(WaysOutTest, KilledAtAnyMomentOfTheProcessorsCopyNothingIsLeftAfterTheNextRun) {
  BigBbs bbs(20000);
  const std::string processor = std::string(TALMERA_BIN_DIR) + "/talmera-cmd";
  const CliOptions viaProcessor{{}, "", processor, {}};
  const std::vector<std::string> copy = {"/C", "copy DATA\\USERS.DAT DATA\\USERS.DA! >nul"};
  const auto start = Clock::now();
  RunCli(bbs.dir.Path(), copy, viaProcessor);
  const long wholeUs = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  constexpr int Moments = 20;
  int leftBehind = 0;
  for (int moment = 0; moment <= Moments; ++moment) {
    SCOPED_TRACE("killed at " + std::to_string(moment) + "/" + std::to_string(Moments));
    bbs.Reset();
    {
      CliRun run(bbs.dir.Path(), copy, viaProcessor);
      KillAfter(run.Pid(), wholeUs * moment / Moments);
      run.Ended();
    }
    EXPECT_EQ(bbs.UsersState(), "old");
    EXPECT_TRUE(bbs.BackupWhole());
    if (!bbs.NothingOfOursLeft()) ++leftBehind;
    const CliResult next = RunCli(bbs.dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_TRUE(bbs.NothingOfOursLeft()) << ::testing::PrintToString(bbs.dir.List("DATA"));
  }
  EXPECT_GT(leftBehind, 0) << "no kill fell inside the write";
}

}  // namespace
}  // namespace talmera
