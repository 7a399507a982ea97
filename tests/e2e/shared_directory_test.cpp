// A data directory that another user can write, as a BBS's is for its own user and its doors,
// with Talmera run as root: whatever that user plants there (a symbolic link where USERS.DAT
// or USERS.DA! belongs, a file of its own swapped under USERS.NEW or USERS.DA! at the last
// moment) never sends a write to another file nor reads one into the user file. The other
// user is a uid without a name, taken on by a forked child (setresuid), so nothing on the
// machine is changed for the tests.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "holder_process.h"
#include "pty_session.h"
#include "sample_bbs.h"
#include "syscall_kill.h"
#include "temp_dir.h"

namespace talmera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// The other user of the data directory (a BBS door): a uid and gid no one has.
constexpr uid_t DoorUid = 47311;
constexpr gid_t DoorGid = 47311;

constexpr std::size_t RecordBytes = 1567;

/// Runs `act` in a child that is the door user (its uid, its gid and no other group): true
/// when it succeeded.
bool AsDoor(const std::function<bool()>& act) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {DoorGid};
    if (::setgroups(1, groups) != 0 || ::setresgid(DoorGid, DoorGid, DoorGid) != 0 ||
        ::setresuid(DoorUid, DoorUid, DoorUid) != 0) {
      ::_exit(2);
    }
    ::_exit(act() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

/// Waits (at most two minutes) until a talmera in `dir` is held in the call `number`, or
/// `over` is set.
bool WaitUntilInCall(const std::string& dir, long number, const std::atomic<bool>& over) {
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!over && std::chrono::steady_clock::now() < until) {
    if (syscalls::TalmeraInCall(dir, number)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

/// Records of one repeated byte: a file of the door's own, told apart from every other.
std::string RecordsOf(char byte, std::size_t records) {
  return std::string(records * RecordBytes, byte);
}

/// A sample BBS whose DATA directory the door's group may write (2775, as a BBS gives its
/// own), and a root-only directory (0700) with a secret file of whole records in it.
class SharedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    ASSERT_TRUE(MakeSampleBbs(dir.Path(), 5));
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(Data().c_str(), 0, DoorGid), 0);
    ASSERT_EQ(::chmod(Data().c_str(), 02775), 0);
    old = dir.ReadFile("DATA/USERS.DAT");
    ASSERT_EQ(::chmod(secretDir.Path().c_str(), 0700), 0);
    secretDir.WriteFile("secret", Secret);
    ASSERT_EQ(::chmod(Secret_().c_str(), 0600), 0);
  }

  std::string Data() const { return dir / "DATA"; }
  std::string InData(const std::string& name) const { return Data() + "/" + name; }
  std::string Secret_() const { return secretDir / "secret"; }

  /// The door moves USERS.DAT aside and plants a link of its own to `target` in its place.
  bool DoorLinksUsersTo(const std::string& target) const {
    const std::string users = InData("USERS.DAT");
    const std::string aside = InData("USERS.OLD");
    return AsDoor([&] {
      return ::rename(users.c_str(), aside.c_str()) == 0 &&
             ::symlink(target.c_str(), users.c_str()) == 0;
    });
  }

  /// The door puts a file of its own (`bytes`) or a link (to `linkTo`) under `name`, in one
  /// rename, as a swap at the last moment does.
  bool DoorSwaps(const std::string& name, const std::string& bytes,
                 const std::string& linkTo = "") const {
    const std::string staged = InData("door.tmp");
    const std::string target = InData(name);
    return AsDoor([&] {
      if (!linkTo.empty()) {
        if (::symlink(linkTo.c_str(), staged.c_str()) != 0) return false;
      } else {
        const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        const bool written =
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        if (!written) return false;
      }
      return ::rename(staged.c_str(), target.c_str()) == 0;
    });
  }

  /// The secret is as it was, and so is its directory.
  void ExpectSecretUntouched() const {
    EXPECT_TRUE(secretDir.ReadFile("secret") == Secret) << "the secret file was written";
    EXPECT_EQ(secretDir.List(), std::vector<std::string>{"secret"});
  }

  /// The entry `name` of DATA holds no byte of the secret.
  void ExpectNoSecretIn(const std::string& name) const {
    EXPECT_EQ(dir.ReadFile("DATA/" + name).find(Secret.substr(0, RecordBytes)), std::string::npos)
        << name << " holds the secret";
  }

  static inline const std::string Secret = RecordsOf('S', 2);
  TempDir dir;
  TempDir secretDir;
  std::string old;
};

// ---- Links named like the user file ------------------------------------------------------

/// A write refused over the door's link, with what it needs prepared before the link.
struct RefusedCase {
  const char* what;
  std::vector<std::vector<std::string>> prepare;
  std::vector<std::string> args;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

const RefusedCase RefusedCases[] = {
    {"apply", {}, {"apply", "--ar", "give:Z", "--no-backup"}},
    {"apply with a backup", {}, {"apply", "--ar", "give:Z"}},
    {"apply in place", {}, {"apply", "--in-place", "--ar", "give:Z", "--no-backup"}},
    {"restore", {{"apply", "--ar", "give:V"}}, {"restore", "--yes"}},
    {"undo", {{"apply", "--ar", "give:V", "--no-backup"}}, {"undo", "1", "--yes", "--force"}},
};

class DoorLinkTest : public SharedDirectoryTest,
                     public ::testing::WithParamInterface<RefusedCase> {};

// The door's link to a root-only file: every write refuses it with 77, naming the link, its
// owner and its target, and nothing is written anywhere.
TEST_P(DoorLinkTest, IsRefusedNamingTheLinkItsOwnerAndTarget) {
  for (const auto& args : GetParam().prepare) ASSERT_EQ(RunCli(dir.Path(), args).code, 0);
  ASSERT_TRUE(DoorLinksUsersTo(Secret_()));
  const std::string backup = dir.ReadFile("DATA/USERS.DA!");
  const std::string journal = dir.ReadFile("DATA/USERS.JNL");

  const CliResult r = RunCli(dir.Path(), GetParam().args);
  EXPECT_EQ(r.code, 77) << r.err;
  EXPECT_NE(r.err.find(InData("USERS.DAT") + " is a symbolic link of " + std::to_string(DoorUid) +
                       " (uid " + std::to_string(DoorUid) + ") to " + Secret_()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("replaced"), std::string::npos) << r.out;
  ExpectSecretUntouched();
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DA!") == backup) << "the backup changed";
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.JNL") == journal) << "the journal changed";
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
  EXPECT_TRUE(fs::is_symlink(InData("USERS.DAT")));
}

INSTANTIATE_TEST_SUITE_P(Writes, DoorLinkTest, ::testing::ValuesIn(RefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.what)) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
                           }
                           return name;
                         });

// A user file named directly that is the door's link, and a link of root's that leads on
// through one of the door's: refused as well.
TEST_F(SharedDirectoryTest, ALinkNamedDirectlyOrFurtherOnInAChainIsRefused) {
  const std::string doorLink = InData("DOOR.DAT");
  ASSERT_TRUE(AsDoor([&] { return ::symlink(Secret_().c_str(), doorLink.c_str()) == 0; }));
  const CliResult direct =
      RunCli(dir.Path(), {"apply", "--users", doorLink, "--ar", "give:Z", "--no-backup"});
  EXPECT_EQ(direct.code, 77) << direct.err;
  EXPECT_NE(direct.err.find(doorLink + " is a symbolic link of"), std::string::npos) << direct.err;

  const std::string chain = InData("CHAIN.DAT");
  ASSERT_EQ(::symlink("DOOR.DAT", chain.c_str()), 0);
  const CliResult chained =
      RunCli(dir.Path(), {"apply", "--users", chain, "--ar", "give:Z", "--no-backup"});
  EXPECT_EQ(chained.code, 77) << chained.err;
  EXPECT_NE(chained.err.find(doorLink + " is a symbolic link of"), std::string::npos)
      << "the door's link is the one named: " << chained.err;
  ExpectSecretUntouched();
  EXPECT_EQ(dir.List("DATA"), (std::vector<std::string>{"CHAIN.DAT", "DOOR.DAT", "USERS.DAT"}));
}

// status shows the link, its owner, where it leads and that a write would not follow it.
TEST_F(SharedDirectoryTest, StatusShowsTheLinkAndThatItIsNotFollowed) {
  ASSERT_TRUE(DoorLinksUsersTo(Secret_()));
  const CliResult json = RunCli(dir.Path(), {"status", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto status = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(status.is_object()) << json.out;
  const auto& link = status["symbolic_link"];
  ASSERT_TRUE(link.is_object()) << json.out;
  EXPECT_EQ(link["path"], InData("USERS.DAT"));
  EXPECT_EQ(link["target"], Secret_());
  EXPECT_EQ(link["owner"]["uid"], DoorUid);
  EXPECT_EQ(link["followed"], false);
  EXPECT_EQ(status["write_possible"], false);
  EXPECT_NE(status["why_not"].get<std::string>().find("is a symbolic link of"), std::string::npos)
      << json.out;

  const CliResult text = RunCli(dir.Path(), {"status"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("Symbolic link:             " + InData("USERS.DAT") + " -> " + Secret_() +
                          ", of " + std::to_string(DoorUid) + " (uid " + std::to_string(DoorUid) +
                          "); not followed"),
            std::string::npos)
      << text.out;
  ExpectSecretUntouched();
}

// A link of the user running Talmera, or of the directory's owner, is followed: the file it
// leads to (in a directory of its own) is replaced there, the link stays a link, no work file
// is left on either side, and the write can be undone through the link.
TEST_F(SharedDirectoryTest, ALinkOfTheUserOrOfTheDirectorysOwnerIsFollowed) {
  TempDir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.Path().c_str(), 0755), 0);
  struct Owner {
    const char* what;
    bool door;  // the door plants the link in a directory it owns
  };
  for (const Owner owner : {Owner{"root's link", false}, Owner{"the directory owner's", true}}) {
    SCOPED_TRACE(owner.what);
    elsewhere.WriteFile("REAL.DAT", old);
    const std::string users = InData("USERS.DAT");
    ASSERT_EQ(::unlink(users.c_str()), 0);
    if (owner.door) {
      ASSERT_EQ(::chown(Data().c_str(), DoorUid, DoorGid), 0);
      const std::string target = elsewhere / "REAL.DAT";
      ASSERT_TRUE(AsDoor([&] { return ::symlink(target.c_str(), users.c_str()) == 0; }));
    } else {
      ASSERT_EQ(::symlink((elsewhere / "REAL.DAT").c_str(), users.c_str()), 0);
    }
    const CliResult r = RunCli(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(users));
    EXPECT_NE(elsewhere.ReadFile("REAL.DAT"), old) << "the file the link leads to was not written";
    EXPECT_EQ(elsewhere.ReadFile("REAL.DAT").size(), old.size());
    EXPECT_EQ(elsewhere.List(), std::vector<std::string>{"REAL.DAT"});
    EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
    // The journal names the user file by the link, so the write is undone through it.
    const CliResult undo = RunCli(dir.Path(), {"undo", "1", "--yes"});
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_TRUE(elsewhere.ReadFile("REAL.DAT") == old) << "the write was not undone";
    EXPECT_TRUE(fs::is_symlink(users));
    ASSERT_EQ(::unlink(InData("USERS.JNL").c_str()), 0);
  }
}

// ---- Swaps at the last moment ------------------------------------------------------------

// The door puts a file of its own under USERS.NEW while the exchange that replaces USERS.DAT
// is held up on entering it: the names are exchanged back at once, USERS.DAT is the old file,
// the door's file stays where the door put it, and the write says nothing was replaced (75).
TEST_F(SharedDirectoryTest, AWorkFileSwappedBeforeTheExchangeIsExchangedBack) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string doors = RecordsOf('D', 5);
  std::atomic<bool> over{false};
  std::atomic<bool> swapped{false};
  std::thread door([&] {
    if (WaitUntilInCall(dir.Path(), SYS_renameat2, over)) swapped = DoorSwaps("USERS.NEW", doors);
  });
  const CliResult r = syscalls::RunInjected(dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"},
                                            {"renameat2:delay_enter=3000000:when=1"}, "/dev/null");
  over = true;
  door.join();
  ASSERT_TRUE(swapped) << "the door could not swap USERS.NEW";
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_NE(r.err.find("USERS.NEW was replaced by another program"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == old) << "USERS.DAT is not the old file";
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.NEW") == doors) << "the door's file was touched";
  const CliResult log = RunCli(dir.Path(), {"log", "--format", "json"});
  ASSERT_EQ(log.code, 0) << log.err;
  const auto entries = nlohmann::json::parse(log.out);
  ASSERT_EQ(entries.size(), 1u) << log.out;
  EXPECT_EQ(entries[0]["state"], "not written");
}

// Where names cannot be exchanged (EINVAL injected into the exchange), the rename that takes
// its place is checked after: the door's file under USERS.DAT's name is told as such (74),
// never as "replaced".
TEST_F(SharedDirectoryTest, AWorkFileSwappedBeforeAPlainRenameIsNeverCalledReplaced) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string doors = RecordsOf('D', 5);
  std::atomic<bool> over{false};
  std::atomic<bool> swapped{false};
  std::thread door([&] {
    if (WaitUntilInCall(dir.Path(), SYS_renameat, over)) swapped = DoorSwaps("USERS.NEW", doors);
  });
  const CliResult r = syscalls::RunInjected(
      dir.Path(), {"apply", "--hotkeys", "on", "--no-backup"},
      {"renameat2:error=EINVAL:when=1", "renameat:delay_enter=3000000:when=1"}, "/dev/null");
  over = true;
  door.join();
  ASSERT_TRUE(swapped) << "the door could not swap USERS.NEW";
  EXPECT_EQ(r.code, 74) << r.err;
  EXPECT_NE(r.err.find("is now that program's file, not the new one"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("replaced."), std::string::npos) << r.out;
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

// The door swaps USERS.DA! for a link to the secret while the restore's exchange is held up:
// the names are exchanged back, USERS.DAT is the old file and the secret is read by no one.
TEST_F(SharedDirectoryTest, ABackupSwappedBeforeTheRestoresExchangeIsExchangedBack) {
  if (const std::string why = syscalls::TracingUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(RunCli(dir.Path(), {"apply", "--ar", "give:V"}).code, 0);
  const std::string applied = dir.ReadFile("DATA/USERS.DAT");
  std::atomic<bool> over{false};
  std::atomic<bool> swapped{false};
  std::thread door([&] {
    if (WaitUntilInCall(dir.Path(), SYS_renameat2, over)) {
      swapped = DoorSwaps("USERS.DA!", "", Secret_());
    }
  });
  const CliResult r = syscalls::RunInjected(dir.Path(), {"restore", "--yes"},
                                            {"renameat2:delay_enter=3000000:when=1"}, "/dev/null");
  over = true;
  door.join();
  ASSERT_TRUE(swapped) << "the door could not swap USERS.DA!";
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == applied) << "USERS.DAT is not the file it was";
  EXPECT_FALSE(fs::is_symlink(InData("USERS.DAT")));
  EXPECT_TRUE(fs::is_symlink(InData("USERS.DA!"))) << "the door's link was moved";
  ExpectNoSecretIn("USERS.DAT");
  ExpectSecretUntouched();
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

// While `restore --yes --wait 30` waits for a node to close USERS.DAT, the door swaps USERS.DA!
// for a link to the secret: the restore reads the backup only through a descriptor that is
// not a link, so it refuses (66) and nothing of the secret reaches USERS.DAT.
TEST_F(SharedDirectoryTest, ABackupSwappedForALinkDuringAWaitingRestoreIsNeverRead) {
  ASSERT_EQ(RunCli(dir.Path(), {"apply", "--ar", "give:V"}).code, 0);
  const std::string applied = dir.ReadFile("DATA/USERS.DAT");
  const std::string users = InData("USERS.DAT");
  auto node = std::make_unique<HolderProcess>(
      [&] { return ::open(users.c_str(), O_RDWR | O_CLOEXEC) >= 0; });
  ASSERT_TRUE(node->Ready());
  CliRun restore(dir.Path(), {"restore", "--yes", "--wait", "30"});
  // The restore has made its plan and waits for the node.
  std::this_thread::sleep_for(700ms);
  ASSERT_FALSE(restore.Ended()) << "the restore did not wait for the node";
  ASSERT_TRUE(DoorSwaps("USERS.DA!", "", Secret_()));
  node->End();
  const CliResult r = restore.Wait();
  EXPECT_EQ(r.code, 66) << r.err;
  EXPECT_NE(r.err.find(InData("USERS.DA!") + ": a symbolic link"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == applied) << "USERS.DAT changed";
  ExpectNoSecretIn("USERS.DAT");
  ExpectSecretUntouched();
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

// The same while the restore's question waits on a terminal: the answer "y" finds the backup a
// link, and the restore refuses it (66) without reading it.
TEST_F(SharedDirectoryTest, ABackupSwappedForALinkDuringTheQuestionIsNeverRead) {
  ASSERT_EQ(RunCli(dir.Path(), {"apply", "--ar", "give:V"}).code, 0);
  const std::string applied = dir.ReadFile("DATA/USERS.DAT");
  PtyOptions options;
  options.args = {"restore"};
  PtySession s(dir.Path(), options);
  ASSERT_TRUE(s.WaitForText("[y/N]")) << s.ScreenDump();
  ASSERT_TRUE(DoorSwaps("USERS.DA!", "", Secret_()));
  s.Send("y\r");
  const auto end = s.WaitForExit();
  ASSERT_TRUE(end.has_value()) << s.ScreenDump();
  EXPECT_EQ(end->code, 66) << s.ScreenDump();
  EXPECT_TRUE(s.WaitForText("USERS.DA!: a symbolic link")) << s.ScreenDump();
  EXPECT_TRUE(dir.ReadFile("DATA/USERS.DAT") == applied) << "USERS.DAT changed";
  ExpectNoSecretIn("USERS.DAT");
  ExpectSecretUntouched();
  EXPECT_FALSE(dir.Exists("DATA/USERS.NEW"));
}

}  // namespace
}  // namespace talmera
