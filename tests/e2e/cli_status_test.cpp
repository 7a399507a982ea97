// `talmera status` over real files and real holders: the facts read back from its JSON and its
// text, the programs that hold USERS.DAT open or locked named (and escaped), whether a write
// could go ahead, and that a look never disturbs anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "cli_run.h"
#include "holder_process.h"
#include "sample_bbs.h"
#include "temp_dir.h"

namespace talmera {
namespace {

using json = nlohmann::ordered_json;

// Each test gets its own temporary directory holding a sample BBS of 25 records, puts the user
// file into one state (held, locked, linked, damaged, missing) and then runs the real command on
// it. StatusJson covers the JSON side, while the text is read by running the command again in the
// same state. Holder supplies a second process with the file open; it has to report Ready before
// the command runs and stay in scope until the last run is over. Expected pids, owners and paths
// are taken from the live objects, so only sizes and wording are fixed.
class CliStatusTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a half-made sample.
  // The 25 is the record count the tests expect later.
  void SetUp() override { ASSERT_TRUE(MakeSampleBbs(dir.Path(), 25)); }

  std::string Users() const { return dir / "DATA/USERS.DAT"; }

  /// `talmera status --format json`, read back.
  json StatusJson(const CliOptions& options = {}) const {
    const CliResult r = RunCli(dir.Path(), {"status", "--format", "json"}, options);
    // The ASSERT macros return without a value and can't be used in a function that returns json.
    // These checks therefore record a failure and parsing still goes ahead.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With exceptions turned off, malformed output gives a discarded value, for which is_object()
    // is false, instead of a throw.
    return json::parse(r.out, nullptr, false);
  }

  /// A child that opens USERS.DAT with `flags`, calls itself `name`, and then does `more`.
  std::unique_ptr<HolderProcess> Holder(int flags, const char* name,
                                        const std::function<bool(int)>& more = {}) const {
    // The path is built into a local first, so the closure carries its own copy of the string.
    // `name` is captured as a bare pointer; the callers pass literals, which live long enough.
    const std::string users = Users();
    return std::make_unique<HolderProcess>([=] {
      const int fd = ::open(users.c_str(), flags);
      // The steps run in order and the first failure makes the whole result false. An empty `more`
      // has to be tested for, since calling an empty std::function throws. The descriptor is left
      // open because the open file is what status has to find. Linux keeps at most 15 bytes of a
      // process name, so a longer one would come back cut short.
      return fd >= 0 && ::prctl(PR_SET_NAME, name, 0, 0, 0) == 0 && (!more || more(fd));
    });
  }

  TempDir dir;
};

TEST_F(CliStatusTest, NobodyHoldingTheFile) {
  struct stat users {};
  // The owner is read from the file itself, so the test holds for whichever user runs it.
  ASSERT_EQ(::stat(Users().c_str(), &users), 0);
  const json status = StatusJson();
  // Stops here if the output did not parse, before the lookups by key below.
  ASSERT_TRUE(status.is_object());
  // ordered_json keeps the keys in the order they were printed, so this pins the order as well as
  // the set: a key added, dropped or moved fails the comparison.
  const std::vector<std::string> keys = {"users_file",      "records",    "bytes",
                                         "modified",        "owner",      "links",
                                         "symbolic_link",   "backup",     "work_file",
                                         "locked",          "locked_by",  "locks",
                                         "open_in",         "filesystem", "writers_visible",
                                         "write_possible",  "why_not",    "in_place_possible",
                                         "in_place_why_not"};
  std::vector<std::string> present;
  for (const auto& item : status.items()) present.push_back(item.key());
  EXPECT_EQ(present, keys);

  EXPECT_EQ(status["users_file"], Users());
  EXPECT_EQ(status["records"], 25);
  // 25 records of 1567 bytes make 39175.
  EXPECT_EQ(status["bytes"], 25 * 1567);
  EXPECT_EQ(status["owner"]["uid"], users.st_uid);
  EXPECT_EQ(status["owner"]["gid"], users.st_gid);
  EXPECT_TRUE(status["owner"]["user"].is_string());
  EXPECT_TRUE(status["owner"]["group"].is_string());
  EXPECT_EQ(status["links"], 1);
  EXPECT_TRUE(status["symbolic_link"].is_null());
  EXPECT_TRUE(status["backup"].is_null());
  EXPECT_TRUE(status["work_file"].is_null());
  EXPECT_EQ(status["locked"], false);
  EXPECT_TRUE(status["locked_by"].is_null());
  EXPECT_EQ(status["locks"], json::array());
  EXPECT_EQ(status["open_in"], json::array());
  // The file system and whether writers can be seen depend on the machine, so only the types are
  // checked.
  EXPECT_TRUE(status["filesystem"].is_string()) << status["filesystem"];
  EXPECT_TRUE(status["writers_visible"].is_boolean());
  EXPECT_EQ(status["write_possible"], true);
  EXPECT_TRUE(status["why_not"].is_null());
  // RFC 3339, to the second.
  EXPECT_EQ(status["modified"].get<std::string>().size(),
            std::string("2026-12-24T21:55:40+00:00").size())
      << status["modified"];

  const CliResult text = RunCli(dir.Path(), {"status"});
  ASSERT_EQ(text.code, 0) << text.err;
  // The newline in the searched text pins the end of the line, so nothing may follow the path.
  EXPECT_NE(text.out.find("User file:                 " + Users() + "\n"), std::string::npos)
      << text.out;
  for (const std::string line :
       {"Records:                   25\n", "Links:                     1\n",
        "Backup:                    none\n", "Work file left behind:     none\n",
        "Locked by a pass:          no\n", "Locks on USERS.DAT:        none\n",
        "Open in:                   no other program\n", "Write possible:            yes\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
  }
}

TEST_F(CliStatusTest, TheBackupAndALeftoverWorkFile) {
  // Three records, against 25 in the user file, show that the count comes from the backup's own
  // size.
  dir.WriteFile("DATA/USERS.DA!", std::string(3 * 1567, 'b'));
  // 1000 bytes is less than one record, which is why a work file is expected with its size in
  // bytes.
  dir.WriteFile("DATA/USERS.NEW", std::string(1000, 'n'));
  const json status = StatusJson();
  EXPECT_EQ(status["backup"]["path"], dir / "DATA/USERS.DA!");
  EXPECT_EQ(status["backup"]["records"], 3);
  EXPECT_TRUE(status["backup"]["modified"].is_string());
  // Objects of ordered_json compare in order, so path has to come before bytes. The outer
  // parentheses keep the commas within the braces from splitting the macro's arguments.
  EXPECT_EQ(status["work_file"], (json{{"path", dir / "DATA/USERS.NEW"}, {"bytes", 1000}}));

  const CliResult text = RunCli(dir.Path(), {"status"});
  EXPECT_NE(
      text.out.find("Backup:                    " + (dir / "DATA/USERS.DA!") + " (3 records, "),
      std::string::npos)
      << text.out;
  EXPECT_NE(
      text.out.find("Work file left behind:     " + (dir / "DATA/USERS.NEW") + " (1000 bytes)\n"),
      std::string::npos)
      << text.out;
}

TEST_F(CliStatusTest, AUserFileNamedDirectlyShowsItsOwnBackupAndWorkFile) {
  // Two records here and one in the backup: neither number can be mistaken for the other or for
  // the 25 in USERS.DAT.
  dir.WriteFile("DATA/NODE1.DAT", std::string(2 * 1567, 'u'));
  dir.WriteFile("DATA/NODE1.DA!", std::string(1567, 'b'));
  dir.WriteFile("DATA/USERS.NEW", std::string(10, 'n'));  // USERS.DAT's, not NODE1.DAT's
  // The name is given relative to the working directory, yet the path is expected back in full.
  const CliResult r = RunCli(dir / "DATA", {"status", "--users", "NODE1.DAT", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json status = json::parse(r.out);
  EXPECT_EQ(status["users_file"], dir / "DATA/NODE1.DAT");
  EXPECT_EQ(status["records"], 2);
  EXPECT_EQ(status["backup"]["path"], dir / "DATA/NODE1.DA!");
  EXPECT_EQ(status["backup"]["records"], 1);
  EXPECT_TRUE(status["work_file"].is_null());

  const CliResult text = RunCli(dir / "DATA", {"status", "--users", "NODE1.DAT"});
  EXPECT_NE(text.out.find("Locks on NODE1.DAT:        none\n"), std::string::npos) << text.out;
}

TEST_F(CliStatusTest, EachHolderNamedAndWhyAWriteWouldBeRefused) {
  // Locks bytes 1567 to 3133, the second record alone, so a lock on part of the file has to be
  // enough for a refusal. It is a read lock because the case opens the file read-only, and fcntl
  // grants a write lock only on a descriptor open for writing. F_SETLK fails at once where
  // F_SETLKW would wait.
  const auto posixLock = [](int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 1567;
    lock.l_len = 1567;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
  };
  struct Case {
    const char* what;
    int flags;
    std::function<bool(int)> more;
    bool writing;
    const char* lockKind;  // nullptr: no lock
    std::string whyNot;    // with NAME for the holder's name and pid
  };
  // A plain reader is the one case that leaves a write possible. The two lock cases also open
  // read-only, so their refusal can come only from the lock; flock grants even an exclusive lock
  // on such a descriptor.
  const std::vector<Case> cases = {
      {"a reader", O_RDONLY, {}, false, nullptr, ""},
      {"a writer",
       O_RDWR,
       {},
       true,
       nullptr,
       " is open for writing in NAME; a replace now would lose what it writes there"},
      {"a record lock", O_RDONLY, posixLock, false, "posix",
       " is locked by NAME; try again when it has finished"},
      {"a flock", O_RDONLY, [](int fd) { return ::flock(fd, LOCK_EX) == 0; }, false, "flock",
       " is locked by NAME; try again when it has finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case. The lists below are compared with exactly one entry, so the holder
    // of the case before must be gone by then.
    const auto holder = Holder(c.flags, "bbs-node", c.more);
    ASSERT_TRUE(holder->Ready());
    const std::string named = "bbs-node (pid " + std::to_string(holder->Pid()) + ")";

    const json status = StatusJson();
    EXPECT_EQ(
        status["open_in"],
        (json::array({{{"pid", holder->Pid()}, {"name", "bbs-node"}, {"writing", c.writing}}})));
    if (c.lockKind == nullptr) {
      EXPECT_EQ(status["locks"], json::array());
    } else {
      EXPECT_EQ(
          status["locks"],
          (json::array({{{"pid", holder->Pid()}, {"name", "bbs-node"}, {"kind", c.lockKind}}})));
    }
    // This flag speaks of the lock on the directory, so it stays false even when the user file
    // itself is locked.
    EXPECT_EQ(status["locked"], false);
    EXPECT_EQ(status["write_possible"], c.whyNot.empty());
    if (c.whyNot.empty()) {
      EXPECT_TRUE(status["why_not"].is_null()) << status["why_not"];
    } else {
      // The pid is known only now, so it is filled in here: for pid 4242, "is locked by NAME;"
      // becomes "is locked by bbs-node (pid 4242);".
      std::string why = Users() + c.whyNot;
      why.replace(why.find("NAME"), 4, named);
      EXPECT_EQ(status["why_not"], why);
    }

    const CliResult text = RunCli(dir.Path(), {"status"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("Open in:                   " + named +
                            (c.writing ? ", for writing\n" : ", for reading\n")),
              std::string::npos)
        << text.out;
  }
}

TEST_F(CliStatusTest, APassHoldingTheDirectoryLock) {
  const std::string data = dir / "DATA";
  // The lock is taken on the DATA directory and lasts as long as the child keeps the descriptor
  // open. LOCK_NB makes a lock already held by another a failure of Ready instead of a hang.
  HolderProcess pass([&] {
    const int fd = ::open(data.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_TRUE(pass.Ready());
  const json status = StatusJson();
  EXPECT_EQ(status["locked"], true);
  EXPECT_EQ(status["locked_by"], pass.Pid());
  EXPECT_EQ(status["locks"], json::array()) << "the directory's lock is no lock on USERS.DAT";
  EXPECT_EQ(status["write_possible"], false);
  EXPECT_EQ(status["why_not"], Users() + " is being rewritten by another program (pid " +
                                   std::to_string(pass.Pid()) + ")");
  const CliResult text = RunCli(dir.Path(), {"status"});
  EXPECT_NE(
      text.out.find("Locked by a pass:          yes (pid " + std::to_string(pass.Pid()) + ")\n"),
      std::string::npos)
      << text.out;
}

TEST_F(CliStatusTest, ASecondNameIsCountedAndRefused) {
  // The second name lies outside DATA, so listing that directory would not reveal it; the file's
  // link count does.
  ASSERT_EQ(::link(Users().c_str(), (dir / "USERS.LNK").c_str()), 0);
  const json status = StatusJson();
  EXPECT_EQ(status["links"], 2);
  EXPECT_EQ(status["why_not"],
            Users() +
                " has 2 names (hard links); a replace would leave the others with the old "
                "records");
}

TEST_F(CliStatusTest, AFileThePassWouldRefuseIsShownWithTheReason) {
  struct Case {
    const char* what;
    std::function<void()> make;
    int64_t records;
    std::string whyNot;  // after the path
  };
  const std::string users = Users();
  // The order matters, as both cases work on the same file. The first leaves it read-only, so the
  // second has to restore the write bit before an ordinary user can rewrite it.
  const std::vector<Case> cases = {
      // No write permission bits: refused whoever runs, root too.
      {"read-only", [&] { ::chmod(users.c_str(), 0444); }, 25, ": read-only file"},
      {"part of a record at the end",
       [&] {
         ::chmod(users.c_str(), 0644);
         // 2 * 1567 + 100 is 3234 bytes: two whole records are counted and the 100 bytes left over
         // are the reason for the refusal.
         dir.WriteFile("DATA/USERS.DAT", std::string(2 * 1567 + 100, 'u'));
       },
       2, ": its size (3234 bytes) is not a multiple of the 1567-byte record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const json status = StatusJson();
    EXPECT_EQ(status["records"], c.records);
    EXPECT_EQ(status["write_possible"], false);
    EXPECT_EQ(status["why_not"], users + c.whyNot);
  }
}

TEST_F(CliStatusTest, AnotherUserCouldNotKeepTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  // The other user has to be able to pass through this directory to reach the file.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(Users().c_str(), 2001, 3000), 0);
  // The group may write, and the command runs with that group, so the refusal comes from the
  // ownership and not from missing write permission.
  ASSERT_EQ(::chmod(Users().c_str(), 0664), 0);
  CliOptions asOther;
  // Without root, uid 2002 cannot give a new file to uid 2001, though the group 3000 would match.
  // The "--" ends setpriv's own options, so those that follow belong to the command.
  asOther.prefix = {"/usr/bin/setpriv", "--reuid=2002", "--regid=3000", "--clear-groups", "--"};
  const json status = StatusJson(asOther);
  EXPECT_EQ(status["owner"]["uid"], 2001);
  EXPECT_EQ(status["owner"]["gid"], 3000);
  EXPECT_EQ(status["write_possible"], false);
  const std::string why = status["why_not"].get<std::string>();
  // The names are taken from the same output, so the test does not depend on whether these ids
  // have accounts on the machine.
  const std::string user = status["owner"]["user"].get<std::string>();
  const std::string group = status["owner"]["group"].get<std::string>();
  EXPECT_EQ(why, Users() + " belongs to " + user + ":" + group +
                     "; the new file could not be given that owner and group; run Talmera as " +
                     user + " or as root");
}

TEST_F(CliStatusTest, ANameThatAnyProcessCanSetIsEscaped) {
  // The name holds a newline, a byte that is not valid UTF-8 by itself and the terminal sequence
  // that clears the screen. At 10 bytes it fits within the kernel's limit uncut.
  const auto holder = Holder(O_RDWR, "node\n\x84\x1b[2J");
  ASSERT_TRUE(holder->Ready());
  const std::string pid = std::to_string(holder->Pid());

  const json status = StatusJson();
  ASSERT_EQ(status["open_in"].size(), 1u);
  // The JSON has been parsed already, so the backslashes are part of the name's value and not
  // JSON's own escaping.
  EXPECT_EQ(status["open_in"][0]["name"], "node\\n\\x84\\x1b[2J");
  EXPECT_EQ(status["why_not"], Users() + " is open for writing in node\\n\\x84\\x1b[2J (pid " +
                                   pid + "); a replace now would lose what it writes there");

  const CliResult text = RunCli(dir.Path(), {"status"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("Open in:                   node\\n\\x84\\x1b[2J (pid " + pid +
                          "), for writing\n"),
            std::string::npos)
      << text.out;
  // The raw newline can't be searched for like this, as the text has line breaks of its own; the
  // match above covers it.
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.out.find('\x84'), std::string::npos);
}

TEST_F(CliStatusTest, ALookChangesNothingAndLeavesALeaseHolderAlone) {
  // A holder of a read lease is sent SIGIO, which ends it, when anyone opens the file for
  // writing: after status it is still there.
  const std::string users = Users();
  HolderProcess leaseHolder([&] {
    const int fd = ::open(users.c_str(), O_RDONLY);
    // The kernel grants a read lease only on a descriptor opened read-only, and only while nobody
    // has the file open for writing.
    return fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  });
  if (!leaseHolder.Ready())
    GTEST_SKIP() << "no read lease can be had here (CAP_LEASE, file system)";
  // Taken once the holder is ready, so only the two runs below lie between the snapshots.
  const auto before = clitest::DirectoryState(dir.Path());

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status"}, {"status", "--format", "json"}}) {
    const CliResult r = RunCli(dir.Path(), args);
    EXPECT_EQ(r.code, 0) << r.err;
  }
  EXPECT_TRUE(leaseHolder.Alive()) << "the lease was broken";
  EXPECT_EQ(clitest::DirectoryState(dir.Path()), before);
}

TEST_F(CliStatusTest, AMissingUserFileEndsWith66) {
  // The DATA directory stays, so the file alone is missing.
  ASSERT_EQ(::unlink(Users().c_str()), 0);
  const CliResult r = RunCli(dir.Path(), {"status"});
  EXPECT_EQ(r.code, 66);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "talmera: " + Users() + ": No such file or directory\n");
}

}  // namespace
}  // namespace talmera
