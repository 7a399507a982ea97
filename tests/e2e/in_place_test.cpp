// The write in place over real processes and real file systems: `apply --in-place` changes
// the flag bytes of each record where they lie and nothing else, beside programs that lock
// records and rewrite them, and where a replace cannot write (a second name, no room for a
// work file, a file of another owner with an ACL and attributes). Its refusals touch nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "loop_disk.h"
#include "record_lock.h"
#include "sample_bbs.h"
#include "syscall_kill.h"
#include "temp_dir.h"

namespace talmera {
namespace {

constexpr std::size_t RecordSize = 1567;
constexpr std::size_t FlagsAt = 370;

/// `file` after --hotkeys on for every record but the sysop's.
std::string WithHotkeys(const std::string& file) {
  PendingChanges pending;
  pending.hotKeys = 1;
  return clitest::Applied(file, pending,
                          [](std::size_t n, const clitest::Record&) { return n != 1; });
}

/// How many records of two files of as many records differ.
int RecordsDiffering(const std::string& a, const std::string& b) {
  int count = 0;
  for (std::size_t at = 0; at + RecordSize <= a.size(); at += RecordSize) {
    count += a.compare(at, RecordSize, b, at, RecordSize) != 0 ? 1 : 0;
  }
  return count;
}

std::string RecordOf(const std::string& file, std::size_t n) {
  return file.substr(n * RecordSize, RecordSize);
}

/// What must not change in a write in place, as stat tells it.
struct Kept {
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  off_t size = 0;
  bool operator==(const Kept&) const = default;
};

Kept KeptOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, st.st_mode, st.st_size};
}

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  (void)::pclose(pipe);
  return text;
}

/// A child that runs `body` and ends with its result: for a program beside the write that
/// locks and rewrites records. The constructor returns once the child says it is ready.
class Neighbour {
 public:
  explicit Neighbour(const std::function<bool(int ready)>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipeFds[0]);
      ::_exit(body(pipeFds[1]) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char word = 0;
    ready_ = ::read(pipeFds[0], &word, 1) == 1;
    ::close(pipeFds[0]);
  }
  ~Neighbour() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Neighbour(const Neighbour&) = delete;
  Neighbour& operator=(const Neighbour&) = delete;

  bool Ready() const { return ready_; }
  int Pid() const { return pid_; }
  /// Whether the child ended by itself with success within `timeoutMs`.
  bool Succeeded(int timeoutMs = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static bool SayReady(int ready) { return ::write(ready, "R", 1) == 1; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class InPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25));
    original = dir.ReadFile("DATA/USERS.DAT");
  }
  std::string Users() const { return dir / "DATA/USERS.DAT"; }

  TempDir dir;
  std::string original;
};

// ---- The write itself -------------------------------------------------------------------

TEST_F(InPlaceTest, WritesTheSameBytesAsAReplaceAndKeepsTheFile) {
  const Kept before = KeptOf(Users());
  const CliResult r = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == WithHotkeys(original));
  EXPECT_EQ(KeptOf(Users()), before) << "inode, links, owner, mode or size changed";
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == original);
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"USERS.DA!", "USERS.DAT", "USERS.JNL"}));
  const int changed = RecordsDiffering(original, WithHotkeys(original));
  ASSERT_GT(changed, 10);
  EXPECT_NE(r.out.find("Records written:           " + std::to_string(changed) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("USERS.DAT changed in place.\n"), std::string::npos) << r.out;

  // The entry is marked as written in place and has no digest of the whole file after.
  const CliResult shown = RunCli(dir.Path(), {"log", "show", "1", "--format", "json"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const auto entry = nlohmann::json::parse(shown.out);
  EXPECT_EQ(entry["in_place"], true);
  EXPECT_FALSE(entry["after"].contains("digest"));
  EXPECT_EQ(entry["records"].size(), static_cast<std::size_t>(changed));
  EXPECT_EQ(entry["state"], "done");
  EXPECT_EQ(entry["backup"], dir / "DATA/USERS.DA!") << "the backup made is the entry's";
  const CliResult text = RunCli(dir.Path(), {"log", "show", "1"});
  EXPECT_NE(text.out.find("bytes, no digest (written in place)\n"), std::string::npos) << text.out;

  // Run again: the rules hold already, nothing is written.
  const CliResult again = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("No record would change"), std::string::npos) << again.out;
}

TEST_F(InPlaceTest, JsonNamesWhatWasWritten) {
  const CliResult r = RunCli(
      dir.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["in_place"], true);
  EXPECT_EQ(json["records_written"], RecordsDiffering(original, WithHotkeys(original)));
  EXPECT_EQ(json["records_overwritten"], nlohmann::json::array());
  EXPECT_EQ(json["records_left"], nlohmann::json::array());
  EXPECT_EQ(json["journal_entry"], 1);
  EXPECT_EQ(json["outcome"], "USERS.DAT changed in place");
  EXPECT_EQ(json["backup"], nullptr);
  EXPECT_FALSE(dir.Exists("DATA/USERS.DA!"));
}

// A write cut inside a record's nine bytes (a kill where the write crosses a page) leaves a
// record with some flag bytes after and some before. The entry without its done line is
// judged byte by byte: the record counts as mixed, the same apply finishes it, and the undo
// of the entry gives back every original byte.
TEST_F(InPlaceTest, ARecordCutInsideItsFlagBytesIsMixedFinishedAndUndone) {
  const std::vector<std::string> apply = {
      "apply", "--in-place",         "--no-backup", "--ar", "give:@ABCDEFGHIJKLMNOPQRSTUVWXYZ",
      "--ac",  "give:*ACEKLMPUV1234"};
  ASSERT_EQ(RunCli(dir.Path(), apply).code, 0);
  const std::string after = dir.ReadFile("DATA/USERS.DAT");
  // A record whose change touches the first flag bytes and the last alike.
  std::size_t cut = 2;
  const auto differs = [&](std::size_t record, std::size_t from, std::size_t to) {
    const std::size_t at = record * RecordSize + FlagsAt;
    return original.compare(at + from, to - from, after, at + from, to - from) != 0;
  };
  while (cut * RecordSize < original.size() && !(differs(cut, 0, 5) && differs(cut, 5, 9))) {
    ++cut;
  }
  ASSERT_LT(cut * RecordSize, original.size()) << "no record changes in both halves";
  std::string mixed = after;
  mixed.replace(cut * RecordSize + FlagsAt + 5, 4, original, cut * RecordSize + FlagsAt + 5, 4);
  dir.WriteFile("DATA/USERS.DAT", mixed);
  // The done line lost, as in a kill before it, and a damaged line before the entry.
  std::string journal = dir.ReadFile("DATA/USERS.JNL");
  journal.erase(journal.rfind('\n', journal.size() - 2) + 1);
  dir.WriteFile("DATA/USERS.JNL", "{damaged\n" + journal);

  const CliResult log = RunCli(dir.Path(), {"log", "--format", "json"});
  ASSERT_EQ(log.code, 0) << log.err;
  // Told once, though the entry is read again to be judged.
  const std::size_t told = log.err.find("line 1 was ignored");
  EXPECT_NE(told, std::string::npos) << log.err;
  EXPECT_EQ(log.err.find("line 1 was ignored", told + 1), std::string::npos) << log.err;
  const auto entry = nlohmann::json::parse(log.out)[0];
  EXPECT_EQ(entry["state"], "interrupted") << log.out;
  const int changed = RecordsDiffering(original, after);
  const auto& now = entry["records_now"];
  EXPECT_EQ(now["after"], changed - 1) << log.out;
  EXPECT_EQ(now["before"], 0) << log.out;
  EXPECT_EQ(now["neither"], 0) << log.out;
  EXPECT_EQ(now["records"]["mixed"], nlohmann::json::array({cut})) << log.out;
  const CliResult text = RunCli(dir.Path(), {"log"});
  EXPECT_NE(text.out.find("1 mixed"), std::string::npos) << text.out;

  const CliResult undo = RunCli(dir.Path(), {"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == original) << undo.out;

  dir.WriteFile("DATA/USERS.DAT", mixed);
  const CliResult again = RunCli(dir.Path(), apply);
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == after) << again.out;
}

// ---- Refusals ---------------------------------------------------------------------------

struct Refusal {
  const char* name;
  const char* chattr;  // an attribute given to USERS.DAT, or ""
  std::size_t extraBytes;
  int code;
  const char* says;
};

class InPlaceRefusalTest : public InPlaceTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InPlaceRefusalTest, TouchesNothing) {
  const Refusal& c = GetParam();
  if (std::string(c.chattr).empty()) {
    dir.WriteFile("DATA/USERS.DAT", original + std::string(c.extraBytes, 'x'));
  } else {
    if (::geteuid() != 0) GTEST_SKIP() << "chattr needs root";
    if (std::system(
            ("chattr " + std::string(c.chattr) + " '" + Users() + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "this file system keeps no such attribute";
    }
  }
  const std::string before = dir.ReadFile("DATA/USERS.DAT");
  const CliResult r = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on"});
  if (!std::string(c.chattr).empty()) {
    const std::string off = std::string(c.chattr).replace(0, 1, "-");
    EXPECT_EQ(std::system(("chattr " + off + " '" + Users() + "'").c_str()), 0);
  }
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == before);
  EXPECT_EQ(dir.List("DATA"), std::vector<std::string>{"USERS.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlaceRefusalTest,
                         ::testing::Values(Refusal{"PartialRecord", "", 100, 65, "not a multiple"},
                                           Refusal{"Immutable", "+i", 0, 77, "is immutable"},
                                           Refusal{"AppendOnly", "+a", 0, 77, "is append-only"}),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

// The undo of a restore exchanges the two files again, which cannot be done in place.
TEST_F(InPlaceTest, TheUndoOfARestoreInPlaceIsRefused) {
  ASSERT_EQ(RunCli(dir.Path(), {"apply", "--hotkeys", "on"}).code, 0);
  ASSERT_EQ(RunCli(dir.Path(), {"restore", "--yes"}).code, 0);
  const std::string before = dir.ReadFile("DATA/USERS.DAT");
  const CliResult r = RunCli(dir.Path(), {"undo", "2", "--yes", "--in-place"});
  EXPECT_EQ(r.code, 65) << r.err;
  EXPECT_NE(r.err.find("cannot be done in place"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == before);
}

// ---- Beside other programs --------------------------------------------------------------

// A program holds a POSIX lock on record 5 while it rewrites it whole (other bytes and flags
// alike): the write waits for the lock, then changes the fresh record.
TEST_F(InPlaceTest, ARecordLockIsWaitedForAndTheFreshRecordChanged) {
  std::string fresh = RecordOf(original, 5);
  fresh.replace(0, 24, "REWRITTEN UNDER THE LOCK");
  fresh[FlagsAt] = static_cast<char>(fresh[FlagsAt] ^ 0x01);  // an AR flag of its own
  const std::string users = Users();
  Neighbour node([&](int ready) {
    const int fd = ::open(users.c_str(), O_RDWR);
    if (fd < 0 || !RecordLock(fd, F_SETLK, F_WRLCK, 5 * RecordSize, RecordSize) ||
        !Neighbour::SayReady(ready)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const bool written =
        ::pwrite(fd, fresh.data(), RecordSize, 5 * RecordSize) == static_cast<ssize_t>(RecordSize);
    return written && RecordLock(fd, F_SETLK, F_UNLCK, 5 * RecordSize, RecordSize);
  });
  ASSERT_TRUE(node.Ready());
  const CliResult r = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_TRUE(node.Succeeded());
  std::string expected = original;
  expected.replace(5 * RecordSize, RecordSize, fresh);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == WithHotkeys(expected))
      << "the locked record lost the program's write or the change";
}

// A lock that stays to the end: the records it covers are left and its holder named (exit
// 3), every other record changed; a flock(2) on the whole file, which fcntl locks do not
// see, is waited for as a record lock is.
TEST_F(InPlaceTest, ALockThatStaysLeavesItsRecordsAndAFlockIsWaitedFor) {
  const std::string users = Users();
  std::size_t locked = 4;
  while (RecordOf(original, locked) == RecordOf(WithHotkeys(original), locked)) ++locked;
  {
    Neighbour node([&](int ready) {
      const int fd = ::open(users.c_str(), O_RDWR);
      if (fd < 0 || ::prctl(PR_SET_NAME, "NODE3", 0, 0, 0) != 0 ||
          !RecordLock(fd, F_SETLK, F_RDLCK, static_cast<off_t>(locked * RecordSize), RecordSize) ||
          !Neighbour::SayReady(ready)) {
        return false;
      }
      ::pause();
      return true;
    });
    ASSERT_TRUE(node.Ready());
    const CliResult r = RunCli(
        dir.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup", "--format", "json"});
    EXPECT_EQ(r.code, 3) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["records_left"], nlohmann::json::array({locked}));
    EXPECT_EQ(json["lock_holders"],
              nlohmann::json::array({{{"pid", node.Pid()}, {"name", "NODE3"}}}));
    std::string expected = WithHotkeys(original);
    expected.replace(locked * RecordSize, RecordSize, RecordOf(original, locked));
    EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == expected);
  }
  // The lock gone, the same command changes the record left.
  Neighbour flocker([&](int ready) {
    const int fd = ::open(users.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_SH) != 0 || !Neighbour::SayReady(ready)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return ::flock(fd, LOCK_UN) == 0;
  });
  ASSERT_TRUE(flocker.Ready());
  const CliResult again = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on"});
  const std::string now = dir.ReadFile("DATA/USERS.DAT");
  EXPECT_TRUE(flocker.Succeeded());
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_TRUE(now == WithHotkeys(original));
}

// A program writes back a whole copy of a record that it read before the write, after the
// write changed it and before the check (the file's sync held up by strace), and adds a new
// user at the end: the record is the program's, the exit status says not every record holds
// the change, the output names the record, and the new user is left as it is and counted.
TEST_F(InPlaceTest, AStaleRecordWrittenBackBeforeTheCheckIsNamed) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::size_t victim = 7;
  while (RecordOf(original, victim) == RecordOf(WithHotkeys(original), victim)) ++victim;
  const std::string stale = RecordOf(original, victim);
  const std::string changedFlags = RecordOf(WithHotkeys(original), victim).substr(FlagsAt, 9);
  const std::string users = Users();
  std::string newUser = stale;
  newUser.replace(0, 8, "NEW USER");
  Neighbour node([&](int ready) {
    const int fd = ::open(users.c_str(), O_RDWR);
    if (fd < 0 || !Neighbour::SayReady(ready)) return false;
    char flags[9];
    for (int i = 0; i < 20000; ++i) {
      if (::pread(fd, flags, 9, victim * RecordSize + FlagsAt) == 9 &&
          std::string(flags, 9) == changedFlags) {
        return ::pwrite(fd, stale.data(), RecordSize, victim * RecordSize) ==
                   static_cast<ssize_t>(RecordSize) &&
               ::pwrite(fd, newUser.data(), RecordSize, original.size()) ==
                   static_cast<ssize_t>(RecordSize);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  });
  ASSERT_TRUE(node.Ready());
  const CliOptions options =
      syscalls::TracedOptions({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                               "inject=fdatasync:delay_enter=1500000"});
  const CliResult r = RunCli(
      dir.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup", "--format", "json"},
      options);
  ASSERT_TRUE(node.Succeeded());
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  const auto json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["records_overwritten"], nlohmann::json::array({victim}));
  EXPECT_EQ(json["records_added"], 1);
  std::string expected = WithHotkeys(original);
  expected.replace(victim * RecordSize, RecordSize, stale);
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == expected + newUser);

  // The check later names it too, and the same command again changes it.
  const CliResult check = RunCli(dir.Path(), {"log", "show", "1", "--check", "--format", "json"});
  ASSERT_EQ(check.code, 0) << check.err;
  const auto checked = nlohmann::json::parse(check.out)["check"];
  EXPECT_EQ(checked["records"]["before"], nlohmann::json::array({victim}));
  EXPECT_EQ(checked["before"], 1);
  EXPECT_EQ(checked["neither"], 0);
  const CliResult again = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == WithHotkeys(original + newUser));
}

// status says whether a write in place could go ahead now, and names the record locks it
// would wait for.
TEST_F(InPlaceTest, StatusSaysWhetherAWriteInPlaceCouldGoAhead) {
  const std::string users = Users();
  Neighbour node([&](int ready) {
    const int fd = ::open(users.c_str(), O_RDWR);
    if (fd < 0 || ::prctl(PR_SET_NAME, "NODE2", 0, 0, 0) != 0 ||
        !RecordLock(fd, F_SETLK, F_WRLCK, 3 * RecordSize, RecordSize) ||
        !Neighbour::SayReady(ready)) {
      return false;
    }
    ::pause();
    return true;
  });
  ASSERT_TRUE(node.Ready());
  const CliResult json = RunCli(dir.Path(), {"status", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto status = nlohmann::json::parse(json.out);
  EXPECT_EQ(status["write_possible"], false);
  EXPECT_EQ(status["in_place_possible"], true);
  EXPECT_EQ(status["in_place_why_not"], nullptr);
  const CliResult text = RunCli(dir.Path(), {"status"});
  EXPECT_NE(text.out.find("Write in place possible:   yes; it waits a few seconds for the record "
                          "locks of NODE2 (pid " +
                          std::to_string(node.Pid()) + ")"),
            std::string::npos)
      << text.out;
}

/// Waits, 30 seconds at most, until the write `run` has given the first record that `after`
/// changes in `original` its change in `users`, or has ended.
void AwaitFirstChange(CliRun& run, const std::string& users, const std::string& original,
                      const std::string& after) {
  std::size_t first = 0;
  while (RecordOf(original, first) == RecordOf(after, first)) ++first;
  const int fd = ::open(users.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char flags[9];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until && !run.Ended() &&
         !(::pread(fd, flags, 9, static_cast<off_t>(first * RecordSize + FlagsAt)) == 9 &&
           std::string(flags, 9) == RecordOf(after, first).substr(FlagsAt, 9))) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::close(fd);
}

// SIGTERM during the write stops it after the record being written: the journal says the
// entry was interrupted, every flag byte is its before or its after, and the program ends by
// the signal. (Should the write be done before the signal comes, it ends with 0.)
TEST(InPlaceSignalTest, AnEndingSignalStopsBetweenRecordsAndIsJournaled) {
  TempDir dir;
  constexpr std::size_t Records = 100000;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), Records));
  const std::string users = dir / "DATA/USERS.DAT";
  const std::string original = dir.ReadFile("DATA/USERS.DAT");
  PendingChanges pending;
  pending.hotKeys = 1;
  pending.clearScreen = 2;
  const std::string after = clitest::Applied(
      original, pending, [](std::size_t n, const clitest::Record&) { return n != 1; });
  CliRun run(dir.Path(),
             {"apply", "--in-place", "--hotkeys", "on", "--clear-screen", "off", "--no-backup"});
  // Once the first changed record holds its change, the write is under way.
  AwaitFirstChange(run, users, original, after);
  ::kill(run.Pid(), SIGTERM);
  const CliResult r = run.Wait();
  const std::string now = dir.ReadFile("DATA/USERS.DAT");
  if (r.code == 0) {
    EXPECT_TRUE(now == after);
    GTEST_SKIP() << "the write was done before the signal came";
  }
  EXPECT_EQ(r.signal, SIGTERM) << r.code << r.err;
  ASSERT_EQ(now.size(), original.size());
  for (std::size_t at = 0; at < now.size(); ++at) {
    const std::size_t inRecord = at % RecordSize;
    const bool flag = inRecord >= FlagsAt && inRecord < FlagsAt + 9;
    ASSERT_TRUE(now[at] == original[at] || (flag && now[at] == after[at]))
        << "byte " << inRecord << " of record " << at / RecordSize;
  }
  const std::string journal = dir.ReadFile("DATA/USERS.JNL");
  EXPECT_NE(journal.find("\n{\"interrupted\":1}\n"), std::string::npos);
  const CliResult log = RunCli(dir.Path(), {"log", "--format", "json"});
  ASSERT_EQ(log.code, 0) << log.err;
  EXPECT_EQ(nlohmann::json::parse(log.out)[0]["state"], "interrupted");
  // The same command again finishes it.
  const CliResult again = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on",
                                              "--clear-screen", "off", "--no-backup"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == after);
}

/// The state letter of process `pid` as /proc/PID/stat gives it ('T' stopped), '?' when gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Ctrl-Z during the write stops it only once the batch under way is done: while it is
// stopped it holds no lock on USERS.DAT that a node would wait for, and after SIGCONT it
// finishes.
TEST(InPlaceSignalTest, AStopWaitsForTheBatchAndHoldsNoLock) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleBbs(dir.Path(), 100000));
  const std::string users = dir / "DATA/USERS.DAT";
  const std::string original = dir.ReadFile("DATA/USERS.DAT");
  const std::string after = WithHotkeys(original);
  struct stat st {};
  ASSERT_EQ(::stat(users.c_str(), &st), 0);
  CliRun run(dir.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup"});
  AwaitFirstChange(run, users, original, after);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ASSERT_EQ(::kill(run.Pid(), SIGTSTP), 0);
  while (std::chrono::steady_clock::now() < until && ProcessState(run.Pid()) != 'T' &&
         !run.Ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (ProcessState(run.Pid()) == 'T') {
    std::ifstream in("/proc/locks");
    const std::string locks((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string onUsers = ":" + std::to_string(st.st_ino) + " ";
    for (std::size_t at = locks.find("OFDLCK"); at != std::string::npos;
         at = locks.find("OFDLCK", at + 1)) {
      const std::string line = locks.substr(at, locks.find('\n', at) - at);
      EXPECT_EQ(line.find(onUsers), std::string::npos) << "stopped holding " << line;
    }
    ::kill(run.Pid(), SIGCONT);
  }
  const CliResult r = run.Wait();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == after);
}

// ---- Where a replace cannot write -------------------------------------------------------

TEST_F(InPlaceTest, BothNamesOfAHardLinkSeeTheChange) {
  ASSERT_EQ(::link(Users().c_str(), (dir / "OTHER.DAT").c_str()), 0);
  const Kept before = KeptOf(Users());
  const CliResult refused = RunCli(dir.Path(), {"apply", "--hotkeys", "on"});
  EXPECT_EQ(refused.code, 65) << refused.err;
  const CliResult r = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == WithHotkeys(original));
  EXPECT_TRUE(dir.ReadFile("OTHER.DAT") == WithHotkeys(original));
  EXPECT_EQ(KeptOf(Users()), before);
}

TEST(InPlaceDiskTest, AFullDiskWithRoomForTheJournalAlone) {
  TempDir tree;
  LoopDisk disk(tree / "disk.img", tree / "disk", "4M", "mkfs.ext4 -q -F -O ^has_journal");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot loop-mount an ext4 here (needs root)";
  TempDir bbs(disk.Where());
  ASSERT_TRUE(MakeSampleBbs(bbs.Path(), 1000));  // 1.5 MB of records
  const std::string original = bbs.ReadFile("DATA/USERS.DAT");
  // Fill the disk but for some 300 KiB: room for the journal's entry, none for a work file.
  struct statvfs room {};
  ASSERT_EQ(::statvfs(bbs.Path().c_str(), &room), 0);
  const uint64_t free = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
  ASSERT_GT(free, 400u << 10);
  ASSERT_EQ(std::system(("fallocate -l " + std::to_string(free - (300u << 10)) + " '" +
                         (bbs / "FILLER") + "'")
                            .c_str()),
            0);
  const CliResult refused = RunCli(bbs.Path(), {"apply", "--hotkeys", "on", "--no-backup"});
  EXPECT_EQ(refused.code, 74) << refused.err;
  const CliResult r = RunCli(bbs.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(bbs.ReadFile("DATA/USERS.DAT") == WithHotkeys(original));
}

// The backup of a write in place is a clone of one moment where the file system can make one
// (XFS with reflinks), and otherwise the file as it held its records during the copy; the
// output says which.
TEST(InPlaceBackupTest, AOneMomentCloneWhereTheFileSystemCanMakeOne) {
  const struct {
    const char* mkfs;
    bool clone;
  } cases[] = {{"mkfs.xfs -q -f -m reflink=1", true}, {"mkfs.ext4 -q -F", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mkfs);
    TempDir tree;
    LoopDisk disk(tree / "disk.img", tree / "disk", "320M", c.mkfs);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot loop-mount " << c.mkfs << " here";
    TempDir bbs(disk.Where());
    ASSERT_TRUE(MakeSampleBbs(bbs.Path(), 2000));
    const std::string original = bbs.ReadFile("DATA/USERS.DAT");
    const CliResult r = RunCli(bbs.Path(), {"apply", "--in-place", "--hotkeys", "on"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.clone ? "a clone of USERS.DAT at one moment"
                                 : "USERS.DAT as it held its records during the copy"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(bbs.ReadFile("DATA/USERS.DA!") == original);
    EXPECT_TRUE(bbs.ReadFile("DATA/USERS.DAT") == WithHotkeys(original));
  }
}

TEST_F(InPlaceTest, AnotherOwnersFileKeepsItsAccessAclAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file another owner needs root";
  const std::string users = Users();
  ASSERT_EQ(::chown(users.c_str(), 2001, 3000), 0);
  ASSERT_EQ(::chmod(users.c_str(), 0640), 0);
  const std::string quoted = "'" + users + "'";
  if (std::system(("setfacl -m u:2002:rw " + quoted + " 2>/dev/null").c_str()) != 0 ||
      std::system(("setfattr -n user.bbs -v node1 " + quoted + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system keeps no ACL or extended attributes";
  }
  const bool nodump = std::system(("chattr +d " + quoted + " 2>/dev/null").c_str()) == 0;
  const auto access = [&] {
    return Output("getfacl -p " + quoted + " 2>&1; getfattr -d -m - " + quoted + " 2>&1; " +
                  (nodump ? "lsattr " + quoted + " 2>&1" : std::string()));
  };
  const std::string accessBefore = access();
  const Kept before = KeptOf(users);
  const CliResult r = RunCli(dir.Path(), {"apply", "--in-place", "--hotkeys", "on", "--no-backup"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == WithHotkeys(original));
  EXPECT_EQ(KeptOf(users), before);
  EXPECT_EQ(access(), accessBefore);
}

}  // namespace
}  // namespace talmera
